// Send end to end: the real window, driven by key and mouse events, against an independent HTTP
// peer (a Python server started by the test on loopback).

#include "CallArguments.h"
#include "Catalogue.h"
#include "CommandTree.h"
#include "HistoryForm.h"
#include "HistoryRecorder.h"
#include "IdHTTP.h"
#include "IdHTTPForm.h"
#include "LoopbackListener.h"
#include "MainForm.h"
#include "MainWindowDriver.h"
#include "ParamTree.h"
#include "QtTestSupport.h"
#include "ResultsForm.h"
#include "ScriptedServer.h"
#include "SendCall.h"
#include "SendErrorDetails.h"
#include "SendRequest.h"

#include "ResultsView.h"
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

QByteArray ReadFile(const QString& APath) {
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& APath, const QByteArray& AData) {
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AData);
}

// Runs a command to its end within a bounded time.
bool RunTool(const QString& AProgram, const QStringList& AArguments) {
    QProcess process;
    process.start(AProgram, AArguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The Python peer of tests/support/http_peer.py, on a free loopback port.
class HttpPeer {
public:
    explicit HttpPeer(bool ATls = false) {
        QStringList arguments{QStringLiteral(VL_TESTS_DIR "/support/http_peer.py"),
                              QStringLiteral("--dir"), FFolder.path()};
        if (ATls) {
            // A self-signed certificate for a name that is not the one the client asks for.
            const QString cert = FFolder.filePath(QStringLiteral("cert.pem"));
            const QString key = FFolder.filePath(QStringLiteral("key.pem"));
            if (!RunTool(QStringLiteral("openssl"),
                         {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                          QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                          QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                          QStringLiteral("/CN=not-this-host.example"), QStringLiteral("-keyout"),
                          key, QStringLiteral("-out"), cert}))
                return;
            arguments << QStringLiteral("--cert") << cert << QStringLiteral("--key") << key;
        }
        FProcess.start(QStringLiteral("python3"), arguments);
        QElapsedTimer timer;
        timer.start();
        while (!FProcess.canReadLine() && timer.elapsed() < 20000 &&
               FProcess.state() != QProcess::NotRunning)
            FProcess.waitForReadyRead(1000);
        Port = FProcess.readLine().trimmed().toInt();
    }
    ~HttpPeer() {
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }

    void Answer(const QByteArray& AAnswer) {
        WriteFile(FFolder.filePath(QStringLiteral("answer.bin")), AAnswer);
    }
    QByteArray Request(int ANumber) const {
        return ReadFile(FFolder.filePath(QStringLiteral("request-%1.bin").arg(ANumber)));
    }
    QByteArray ServerName(int ANumber) const {
        return ReadFile(FFolder.filePath(QStringLiteral("sni-%1.txt").arg(ANumber)));
    }
    int RequestCount() const {
        return static_cast<int>(
            QDir(FFolder.path()).entryList({QStringLiteral("request-*.bin")}, QDir::Files).size());
    }

    int Port = 0;

private:
    QTemporaryDir FFolder;
    QProcess FProcess;
};

// What one Send showed: its boxes and the results window, each recorded and closed.
struct SendOutcome {
    std::vector<SeenBox> Boxes;
    bool ResultsShown = false;
    QString ResultsCaption;
    QString ResultsText;
    QString ResultsMemoText;
    QString ResultsStatus;
    bool SendingDialogShown = false;
    QString SendingText;
};

class SendTest : public ::testing::Test {
protected:
    SendTest() {
        FForm = std::make_unique<TMainForm>(FFolder.filePath(QStringLiteral("Tessarine.conf")));
        FForm->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
        QApplication::setActiveWindow(FForm.get());
    }

    void Connect(const QString& AAddress, int APort, const QString& APath = QStringLiteral("api")) {
        FForm->IPEdit->setText(AAddress);
        FForm->FilePortEdit->setText(QString::number(APort));
        FForm->APIPathEdit->setText(APath);
    }

    void FocusCommand(const char* AName) {
        ASSERT_TRUE(ClickCommand(*FForm, AName));
        ASSERT_EQ(FForm->Current()->Name, AName);
    }

    // Types AText into the Value cell of the row named AName, as a user would.
    void TypeValue(const char* AName, const QString& AText) {
        int row = 0;
        while (FForm->Values().Name(row) != QLatin1String(AName))
            ++row;
        const QModelIndex cell = FForm->ParamTreeModel->index(row, 1);
        FForm->ParamTree->scrollTo(cell);
        QTest::mouseClick(FForm->ParamTree->viewport(), Qt::LeftButton, {},
                          FForm->ParamTree->visualRect(cell).center());
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        for (const QChar c : AText) {
            if (c.unicode() < 128) {
                QTest::keyClick(editor, c.toLatin1());
            } else { // a key of a non-English keyboard: only its text
                QTest::sendKeyEvent(QTest::Press, editor, Qt::Key_unknown, QString(c), {});
                QTest::sendKeyEvent(QTest::Release, editor, Qt::Key_unknown, QString(c), {});
            }
        }
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }

    // Presses Send (or does APress instead) and answers whatever appears; ACancel presses Cancel
    // in the progress dialog.
    SendOutcome Send(bool ACancel = false, const std::function<void()>& AWhileSending = {},
                     const std::function<void()>& APress = {}) {
        SendOutcome outcome;
        bool calledWhileSending = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (AWhileSending && !calledWhileSending && FForm->Sending()) {
                calledWhileSending = true;
                AWhileSending();
            }
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
                outcome.Boxes.push_back({true, box->windowTitle(), box->text(), box->icon(),
                                         static_cast<int>(box->buttons().size()),
                                         box->detailedText()});
                box->buttons().front()->click();
            } else if (auto* results = qobject_cast<TResultsForm*>(modal);
                       results && results->isVisible() && !results->Busy()) {
                outcome.ResultsShown = true;
                outcome.ResultsCaption = results->windowTitle();
                outcome.ResultsText = results->ResultsText();
                outcome.ResultsMemoText = results->ResultsMemo->toPlainText();
                outcome.ResultsStatus = results->StatusLine->text();
                results->close();
            } else if (auto* dialog = qobject_cast<QDialog*>(modal);
                       dialog && !qobject_cast<TResultsForm*>(modal) && dialog->isVisible() &&
                       !outcome.SendingDialogShown) {
                outcome.SendingDialogShown = true;
                if (auto* label = dialog->findChild<QLabel*>())
                    outcome.SendingText = label->text();
                if (ACancel)
                    for (auto* button : dialog->findChildren<QPushButton*>())
                        if (button->text() == QLatin1String("Cancel"))
                            QTest::mouseClick(button, Qt::LeftButton);
            }
        });
        poll.start();
        if (APress)
            APress();
        else
            QTest::mouseClick(FForm->CallButton, Qt::LeftButton);
        return outcome;
    }

    // The newest ACount calls of the history, newest first.
    std::vector<THistoryCall> StoredCalls(std::size_t ACount) {
        FForm->History().WaitIdle();
        THistoryStore store(FForm->History().Folder());
        store.OpenForReading();
        QSqlQuery query = store.ListQuery({});
        std::vector<THistoryCall> calls;
        while (calls.size() < ACount && query.next())
            calls.push_back(*store.Load(query.value(THistoryStore::ListId).toLongLong()));
        return calls;
    }

    QTemporaryDir FFolder;
    std::unique_ptr<TMainForm> FForm;
};

TEST_F(SendTest, AccountsListGoesOutByteForByte) {
    HttpPeer peer;
    ASSERT_GT(peer.Port, 0);
    Connect(QStringLiteral("http://127.0.0.1"), peer.Port);
    FocusCommand("AccountsList");
    const SendOutcome outcome = Send();
    ASSERT_TRUE(outcome.Boxes.empty()) << outcome.Boxes[0].Text.toStdString();
    const QByteArray expected = "POST /api HTTP/1.0\r\n"
                                "Connection: keep-alive\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: 29\r\n"
                                "Host: 127.0.0.1:" +
                                QByteArray::number(peer.Port) +
                                "\r\n"
                                "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/"
                                "*;q=0.8\r\n"
                                "User-Agent: Mozilla/5.0 (compatible; VL Server)\r\n"
                                "\r\n"
                                "Command=AccountsList&JSON=Yes";
    EXPECT_EQ(peer.Request(1), expected);
    EXPECT_TRUE(outcome.ResultsShown);
    EXPECT_EQ(outcome.ResultsCaption, QStringLiteral("AccountsList - JSON format"));
    EXPECT_EQ(outcome.ResultsText, QStringLiteral("OK"));
}

TEST_F(SendTest, TypedValuesAndPasswordAreEncoded) {
    HttpPeer peer;
    Connect(QStringLiteral("127.0.0.1"), peer.Port); // no scheme: http is put in front
    FForm->PasswordEdit->setText(QStringLiteral(" pw "));
    FocusCommand("AccountsGet");
    TypeValue("Player", QStringLiteral("a b=c&d \u00e9"));
    QTest::mouseClick(FForm->LegacyRB, Qt::LeftButton);
    const SendOutcome outcome = Send();
    ASSERT_TRUE(outcome.Boxes.empty());
    EXPECT_TRUE(peer.Request(1).endsWith(
        "\r\n\r\nCommand=AccountsGet&Password=+pw+&JSON=No&Player=a+b%3Dc%26d+%C3%A9"))
        << peer.Request(1).toStdString();
    EXPECT_EQ(outcome.ResultsCaption, QStringLiteral("AccountsGet - Legacy format"));
    // A failed or successful Send changes nothing in the window.
    EXPECT_EQ(FForm->Values().Line(1), QStringLiteral("Password=(not shown)"));
}

TEST_F(SendTest, CopiesTheCallAsAToolLineOrACurlLine) {
    Connect(QStringLiteral("127.0.0.1"), 8087);
    FForm->PasswordEdit->setText(QStringLiteral("s3cret"));
    FocusCommand("AccountsGet");
    TypeValue("Player", QStringLiteral("a b"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    QTest::keyClick(FForm->CommandTree, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("vlcallbench-call --server "
                                                "http://127.0.0.1:8087/api AccountsGet "
                                                "'Player=a b'"));
    EXPECT_EQ(QToolTip::text(),
              QStringLiteral("Copied a vlcallbench-call command line for AccountsGet"));
    QTest::mouseClick(FForm->LegacyRB, Qt::LeftButton);
    QTest::keyClick(FForm->CommandTree, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    const QString curl = clipboard->text();
    EXPECT_TRUE(curl.startsWith(QStringLiteral("curl "))) << curl.toStdString();
    EXPECT_TRUE(curl.contains(QStringLiteral("http://127.0.0.1:8087/api"))) << curl.toStdString();
    EXPECT_TRUE(curl.contains(QStringLiteral("Command=AccountsGet"))) << curl.toStdString();
    EXPECT_TRUE(curl.contains(QStringLiteral("JSON=No"))) << curl.toStdString();
    EXPECT_TRUE(curl.contains(QStringLiteral("VL_PASSWORD"))) << curl.toStdString();
    EXPECT_FALSE(curl.contains(QStringLiteral("s3cret"))) << curl.toStdString();
}

// What the window greys out, the tool refuses without --force; the copied line carries it then,
// and only then.
TEST_F(SendTest, CopiedToolLineForcesWhatTheTypedVersionLacks) {
    Connect(QStringLiteral("127.0.0.1"), 8087);
    struct Case {
        const char* Version;
        const char* Command;
        const char* Typed; // a value typed (and so ticked) for Players, or null
        bool Force;
    } cases[] = {
        {"", "AccountsDecBalance2", nullptr, false}, // nothing typed: nothing checked
        {"6.00", "AccountsDecBalance2", nullptr, false},
        {"5.99", "AccountsDecBalance2", nullptr, true}, // the command is greyed
        {"4.39", "AccountsList", nullptr, false}, // greyed rows that are not ticked do not count
        {"2.10", "AccountsList", nullptr, false}, // nor does JSON (4.20+), which the tool fills
        {"4.40", "AccountsList", "a", false},
        {"4.39", "AccountsList", "b", true}, // a ticked row is greyed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Version) + " " + c.Command);
        FForm->VerEdit->setText(QString::fromLatin1(c.Version));
        FocusCommand(c.Command);
        if (c.Typed)
            TypeValue("Players", QString::fromLatin1(c.Typed));
        QTest::keyClick(FForm->CommandTree, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        const QString line = QGuiApplication::clipboard()->text();
        EXPECT_EQ(line.startsWith(QStringLiteral(
                      "vlcallbench-call --server http://127.0.0.1:8087/api --force ")),
                  c.Force)
            << line.toStdString();
        EXPECT_EQ(line.contains(QStringLiteral("--force")), c.Force) << line.toStdString();
    }
}

TEST_F(SendTest, CtrlReturnSendsFromAnywhereAsTheButtonWould) {
    HttpPeer peer;
    ASSERT_GT(peer.Port, 0);
    Connect(QStringLiteral("http://127.0.0.1"), peer.Port);
    const auto ctrlReturn = [this](QWidget* AWidget) {
        return [this, AWidget] {
            QApplication::setActiveWindow(FForm.get()); // back from the results window
            QTest::keyClick(AWidget, Qt::Key_Return, Qt::ControlModifier);
        };
    };
    // A group is focused: Send is disabled and so is its shortcut.
    SendOutcome outcome = Send(false, {}, ctrlReturn(FForm->CommandTree));
    EXPECT_TRUE(outcome.Boxes.empty());
    EXPECT_FALSE(outcome.ResultsShown);

    // A value still in its editor goes out with the call.
    FocusCommand("AccountsGet");
    int row = 0;
    while (FForm->Values().Name(row) != QLatin1String("Player"))
        ++row;
    const QModelIndex cell = FForm->ParamTreeModel->index(row, 1);
    QTest::mouseClick(FForm->ParamTree->viewport(), Qt::LeftButton, {},
                      FForm->ParamTree->visualRect(cell).center());
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("joe"));
    outcome = Send(false, {}, ctrlReturn(editor));
    ASSERT_TRUE(outcome.Boxes.empty());
    EXPECT_TRUE(outcome.ResultsShown);
    EXPECT_TRUE(peer.Request(1).endsWith("\r\n\r\nCommand=AccountsGet&JSON=Yes&Player=joe"))
        << peer.Request(1).toStdString();

    // From a connection field; the button's checks hold.
    outcome = Send(false, {}, ctrlReturn(FForm->IPEdit));
    EXPECT_TRUE(outcome.ResultsShown);
    EXPECT_EQ(peer.RequestCount(), 2);
    FForm->FilePortEdit->clear();
    outcome = Send(false, {}, ctrlReturn(FForm->VerEdit));
    ASSERT_EQ(outcome.Boxes.size(), 1u);
    EXPECT_EQ(outcome.Boxes[0].Text, QStringLiteral("File port missing"));
    EXPECT_EQ(peer.RequestCount(), 2);
}

TEST_F(SendTest, PasswordRowTicksAndPlaceholderRules) {
    HttpPeer peer;
    Connect(QStringLiteral("http://127.0.0.1"), peer.Port);
    FocusCommand("AccountsList");
    FForm->PasswordEdit->setText(QStringLiteral("s3cret"));
    Send();
    EXPECT_TRUE(peer.Request(1).endsWith("\r\n\r\nCommand=AccountsList&Password=s3cret&JSON=Yes"));
    FForm->PasswordEdit->setText(QString());
    Send();
    EXPECT_TRUE(peer.Request(2).endsWith("\r\n\r\nCommand=AccountsList&JSON=Yes"));
    EXPECT_FALSE(peer.Request(2).contains("not+shown"));
}

TEST_F(SendTest, RowsOutOfViewKeepTheirStateAndGoOutInGridOrder) {
    HttpPeer peer;
    Connect(QStringLiteral("http://127.0.0.1"), peer.Port);
    FocusCommand("AccountsAdd");                // 49 rows: most of them are never drawn
    TypeValue("TFees2", QStringLiteral("7"));   // the last row, scrolled into view
    TypeValue("Player", QStringLiteral("joe")); // scrolled back to the top
    FForm->ParamTree->scrollToTop();
    const SendOutcome outcome = Send();
    ASSERT_TRUE(outcome.Boxes.empty());
    EXPECT_TRUE(
        peer.Request(1).endsWith("\r\n\r\nCommand=AccountsAdd&JSON=Yes&Player=joe&TFees2=7"))
        << peer.Request(1).toStdString();
}

// The command line composes the body the window sends for the same values: grid order whatever
// the order of the arguments, names as the catalogue spells them.
TEST_F(SendTest, TheCommandLineComposesTheWindowsBody) {
    HttpPeer peer;
    Connect(QStringLiteral("http://127.0.0.1"), peer.Port);
    FForm->PasswordEdit->setText(QStringLiteral("p&w =x"));
    QTest::mouseClick(FForm->LegacyRB, Qt::LeftButton);
    FocusCommand("AccountsAdd");
    TypeValue("Note", QStringLiteral("a=b \u00e9"));
    TypeValue("Player", QStringLiteral("joe"));
    TypeValue("Log", QStringLiteral("x"));
    const SendOutcome outcome = Send();
    ASSERT_TRUE(outcome.Boxes.empty());

    TCommandList commands;
    AppendCatalogue(commands);
    const TCallGrid grid = CallGrid(
        FindCommand(commands, "accountsadd"), false,
        {QStringLiteral("note=a=b \u00e9"), QStringLiteral("PLAYER=joe"), QStringLiteral("Log=x")});
    const QByteArray request = peer.Request(1);
    const std::string body =
        IdHTTPForm::EncodeLines(WireLines(CallForm(grid, FForm->PasswordEdit->text())));
    EXPECT_EQ(request.mid(request.indexOf("\r\n\r\n") + 4).toStdString(), body);
}

TEST_F(SendTest, ValidationMessagesInTheirOrder) {
    FocusCommand("AccountsList");
    struct Case {
        const char *Address, *Port, *Path, *Message;
    };
    const Case cases[] = {
        {"", "", "", "Server IP/domain missing"},
        {" \t", "8087", "api", "Server IP/domain missing"},
        {"10.0.0.5", "   ", "api", "File port missing"},
        {"10.0.0.5", "8087", "\n", "API path missing"},
    };
    for (const Case& c : cases) {
        FForm->IPEdit->setText(QString::fromUtf8(c.Address));
        FForm->FilePortEdit->setText(QString::fromUtf8(c.Port));
        FForm->APIPathEdit->setText(QString::fromUtf8(c.Path));
        const SendOutcome outcome = Send();
        ASSERT_EQ(outcome.Boxes.size(), 1u) << c.Message;
        EXPECT_EQ(outcome.Boxes[0].Title, QStringLiteral("Error"));
        EXPECT_EQ(outcome.Boxes[0].Text, QString::fromUtf8(c.Message));
        EXPECT_EQ(outcome.Boxes[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(outcome.Boxes[0].ButtonCount, 1);
        EXPECT_FALSE(outcome.ResultsShown);
    }
}

TEST_F(SendTest, FailuresShowTheirMessageAndNoResults) {
    const TRefusingPort refusing;
    Connect(QStringLiteral("http://127.0.0.1"), refusing.Port());
    FocusCommand("AccountsList");
    SendOutcome outcome = Send();
    ASSERT_EQ(outcome.Boxes.size(), 1u);
    EXPECT_EQ(outcome.Boxes[0].Text, QStringLiteral("Socket Error # 10061\r\nConnection refused."));
    EXPECT_FALSE(outcome.ResultsShown);
    // The details tell where the call went and how long it took; there was no answer.
    const QString refusedURL = QStringLiteral("http://127.0.0.1:%1/api").arg(refusing.Port());
    EXPECT_TRUE(outcome.Boxes[0].Details.startsWith(QStringLiteral("URL: ") + refusedURL +
                                                    QStringLiteral("\nTime: ")))
        << outcome.Boxes[0].Details.toStdString();
    EXPECT_FALSE(outcome.Boxes[0].Details.contains(QStringLiteral("answer")));

    HttpPeer peer;
    Connect(QStringLiteral("http://127.0.0.1"), peer.Port);
    peer.Answer("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
                "Content-Length: 10\r\nConnection: close\r\n\r\nNot h\xC3\xA9re.");
    FForm->PasswordEdit->setText(QStringLiteral("s3cret"));
    outcome = Send();
    ASSERT_EQ(outcome.Boxes.size(), 1u);
    EXPECT_EQ(outcome.Boxes[0].Text, QStringLiteral("HTTP/1.1 404 Not Found"));
    EXPECT_TRUE(outcome.Boxes[0].Details.endsWith(
        QStringLiteral("\n\nThe server's answer:\nNot h\u00e9re.")))
        << outcome.Boxes[0].Details.toStdString();
    EXPECT_FALSE(outcome.Boxes[0].Details.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(outcome.ResultsShown);

    // An empty status line is a failure too, with words of its own.
    peer.Answer("\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    outcome = Send();
    ASSERT_EQ(outcome.Boxes.size(), 1u);
    EXPECT_EQ(outcome.Boxes[0].Text,
              QStringLiteral("The server's answer had an empty status line."));
    EXPECT_FALSE(outcome.ResultsShown);

    // A status line of blanks only is as empty; a NUL byte is shown, not where the text ends.
    const std::pair<QByteArray, QString> statusLines[] = {
        {QByteArrayLiteral("   \t "),
         QStringLiteral("The server's answer had an empty status line.")},
        {QByteArrayLiteral("HTTP/1.1 404 Not\0Found"),
         QStringLiteral("HTTP/1.1 404 Not\uFFFDFound")},
    };
    for (const auto& [statusLine, shown] : statusLines) {
        peer.Answer(statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        outcome = Send();
        ASSERT_EQ(outcome.Boxes.size(), 1u);
        EXPECT_EQ(outcome.Boxes[0].Text, shown);
    }
}

// An address that begins with "http" but has no "://" (a typo, or a host named so) fails as on
// the first Send, never going to the server an earlier Send called with the new password.
TEST_F(SendTest, AUrlWithoutSchemeNeverGoesToAnEarlierServer) {
    HttpPeer peer;
    Connect(QStringLiteral("http://127.0.0.1"), peer.Port);
    FocusCommand("AccountsList");
    FForm->PasswordEdit->setText(QStringLiteral("first"));
    ASSERT_TRUE(Send().ResultsShown);
    for (const QString& address : {QStringLiteral("https:/127.0.0.1"),
                                   QStringLiteral("httpd.example"), QStringLiteral("http:")}) {
        Connect(address, peer.Port + 1);
        FForm->PasswordEdit->setText(QStringLiteral("second"));
        const SendOutcome outcome = Send();
        ASSERT_EQ(outcome.Boxes.size(), 1u) << address.toStdString();
        EXPECT_EQ(outcome.Boxes[0].Text, QStringLiteral("Unknown Protocol"))
            << address.toStdString();
        EXPECT_FALSE(outcome.ResultsShown);
    }
    EXPECT_EQ(peer.RequestCount(), 1);
}

// A port field or an address with a port of its own that is no port number is refused by name;
// nothing goes to a default port in its place.
TEST_F(SendTest, APortThatIsNoNumberIsRefusedByName) {
    HttpPeer peer;
    FocusCommand("AccountsList");
    FForm->PasswordEdit->setText(QStringLiteral("secret"));
    const QString port = QString::number(peer.Port);
    const auto invalid = [](const QString& APort) {
        return QStringLiteral("Invalid port \"%1\": a port is a number from 1 to 65535.")
            .arg(APort);
    };
    const struct {
        QString Address, Port, Message;
    } fields[] = {
        {QStringLiteral("127.0.0.1"), QStringLiteral("99999"), invalid(QStringLiteral("99999"))},
        {QStringLiteral("127.0.0.1"), QStringLiteral("65536"), invalid(QStringLiteral("65536"))},
        {QStringLiteral("127.0.0.1"), QStringLiteral("8o87"), invalid(QStringLiteral("8o87"))},
        {QStringLiteral("127.0.0.1"), QStringLiteral("-1"), invalid(QStringLiteral("-1"))},
        {QStringLiteral("127.0.0.1"), QStringLiteral("0x1F97"), invalid(QStringLiteral("0x1F97"))},
        {QStringLiteral("127.0.0.1"), QString::number(peer.Port + 65536),
         invalid(QString::number(peer.Port + 65536))},
        {QStringLiteral("127.0.0.1:") + port, port,
         QStringLiteral("Server address \"127.0.0.1:%1\" has a port of its own besides port \"%1\"")
             .arg(port)},
        {QStringLiteral("http://127.0.0.1/api/"), port,
         QStringLiteral("Server address \"http://127.0.0.1/api/\" is more than a host name; port "
                        "\"%1\" cannot follow it")
             .arg(port)},
    };
    for (const auto& [address, fieldPort, message] : fields) {
        Connect(address, 0);
        FForm->FilePortEdit->setText(fieldPort);
        const SendOutcome outcome = Send();
        ASSERT_EQ(outcome.Boxes.size(), 1u) << fieldPort.toStdString();
        EXPECT_EQ(outcome.Boxes[0].Text, message);
        EXPECT_FALSE(outcome.ResultsShown);
    }
    EXPECT_EQ(peer.RequestCount(), 0);

    // A "/" after the host, as a browser shows it, is dropped; the port follows the host.
    Connect(QStringLiteral("http://127.0.0.1/"), peer.Port);
    ASSERT_TRUE(Send().ResultsShown);
    ASSERT_EQ(peer.RequestCount(), 1);
    EXPECT_TRUE(peer.Request(1).startsWith("POST /api HTTP/1.0\r\n"));
    EXPECT_TRUE(peer.Request(1).contains("\r\nHost: 127.0.0.1:" + port.toLatin1() + "\r\n"));
}

TEST_F(SendTest, AnswersAreShownLineByLine) {
    HttpPeer peer;
    Connect(QStringLiteral("http://127.0.0.1"), peer.Port);
    FocusCommand("AccountsList");
    peer.Answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    SendOutcome outcome = Send();
    EXPECT_TRUE(outcome.ResultsShown);
    EXPECT_EQ(outcome.ResultsCaption, QStringLiteral("AccountsList - JSON format"));
    EXPECT_EQ(outcome.ResultsText, QString());

    peer.Answer("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                "Connection: close\r\n\r\nResult=Ok\nAccounts=2\r\nPlayer1=\xc3\xa9\rPlayer2=b\n");
    outcome = Send();
    EXPECT_EQ(outcome.ResultsText,
              QStringLiteral("Result=Ok\r\nAccounts=2\r\nPlayer1=\u00e9\r\nPlayer2=b\r\n"));
    EXPECT_EQ(outcome.ResultsMemoText.split(u'\n').size(), 5);
    // Status line, size in bytes received, lines as shown, content type and charset, time.
    const QRegularExpression status(
        QStringLiteral("^HTTP/1\\.1 200 OK \\| 43 bytes \\| 5 lines \\| text/plain; charset=utf-8 "
                       "\\| \\d+ ms$"));
    EXPECT_TRUE(status.match(outcome.ResultsStatus).hasMatch())
        << outcome.ResultsStatus.toStdString();
}

TEST_F(SendTest, HttpsWithASelfSignedCertificateTrustedByTheUser) {
    HttpPeer peer(true);
    ASSERT_GT(peer.Port, 0);
    Connect(QStringLiteral("https://localhost"), peer.Port);
    FocusCommand("SystemStats");
    peer.Answer("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
                "{\"Result\":\"Ok\",\"Name\":\"\xc3\xa9\"}");
    // The first button of the question is Trust.
    const SendOutcome outcome = Send();
    ASSERT_EQ(outcome.Boxes.size(), 1u);
    EXPECT_EQ(outcome.Boxes[0].Title, QStringLiteral("Untrusted certificate"));
    EXPECT_EQ(outcome.ResultsText, QStringLiteral("{\"Result\":\"Ok\",\"Name\":\"\u00e9\"}"));
    EXPECT_TRUE(peer.Request(1).endsWith("\r\n\r\nCommand=SystemStats&JSON=Yes"));
    EXPECT_EQ(peer.ServerName(1), QByteArray("localhost"));

    // The copied curl line trusts that certificate's key and no other.
    QApplication::setActiveWindow(FForm.get());
    QTest::keyClick(FForm->CommandTree, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    const QString curl = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(curl.contains(QStringLiteral(" -k --pinnedpubkey sha256//"))) << curl.toStdString();
    const auto run = [](const QString& ALine) {
        QProcess shell;
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), ALine});
        return shell.waitForFinished(30000) && shell.exitStatus() == QProcess::NormalExit
                   ? shell.exitCode()
                   : -1;
    };
    EXPECT_EQ(run(curl), 0);
    EXPECT_TRUE(peer.Request(2).endsWith("\r\n\r\nCommand=SystemStats&JSON=Yes"));
    QString otherKey = curl;
    otherKey.replace(QRegularExpression(QStringLiteral("sha256//[^ ]+")),
                     QStringLiteral("sha256//") + QByteArray(32, 'x').toBase64());
    EXPECT_NE(run(otherKey), 0);
    EXPECT_EQ(peer.RequestCount(), 2);
}

TEST_F(SendTest, CancelEndsAHangingCallQuietly) {
    HttpPeer peer;
    Connect(QStringLiteral("http://127.0.0.1"), peer.Port);
    FocusCommand("AccountsGet");
    TypeValue("Player", QStringLiteral("joe"));
    peer.Answer("HANG");
    const QString version = FForm->VerEdit->text();
    bool paintedWhileSending = false;
    SendOutcome outcome = Send(true, [&] {
        // The window keeps painting but takes no input while the call runs.
        QTest::keyClicks(FForm->VerEdit, QStringLiteral("9"));
        QTest::mouseClick(FForm->LegacyRB, Qt::LeftButton);
        paintedWhileSending = FForm->grab().width() == FForm->width();
    });
    EXPECT_TRUE(paintedWhileSending);
    EXPECT_EQ(FForm->VerEdit->text(), version);
    EXPECT_TRUE(FForm->JSONRB->isChecked());
    EXPECT_TRUE(outcome.SendingDialogShown);
    EXPECT_EQ(outcome.SendingText, QStringLiteral("Sending AccountsGet..."));
    EXPECT_TRUE(outcome.Boxes.empty());
    EXPECT_FALSE(outcome.ResultsShown);
    EXPECT_EQ(FForm->Values().Line(4), QStringLiteral("Player=joe"));
    EXPECT_TRUE(FForm->ParamTreeModel->Checked(4));

    peer.Answer("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nDone");
    outcome = Send();
    EXPECT_TRUE(outcome.Boxes.empty());
    EXPECT_EQ(outcome.ResultsText, QStringLiteral("Done"));
}

TEST(SendErrorDetails, UrlPasswordHiddenRefusedBodyCut) {
    const std::pair<const char*, const char*> urls[] = {
        {"http://127.0.0.1:8087/api", "http://127.0.0.1:8087/api"},
        {"https://admin:pw@host:1/api", "https://admin:***@host:1/api"},
        {"http://admin:p@ss:w@host/api", "http://admin:***@host/api"},
        {"http://admin@host/api", "http://admin@host/api"},
        {"http://host/a:b@c", "http://host/a:b@c"}, // "@" in the path is no user part
        {"http://host/?u=a:b@c", "http://host/?u=a:b@c"},
    };
    for (const auto& [url, shown] : urls)
        EXPECT_EQ(UrlForDisplay(QString::fromUtf8(url)), QString::fromUtf8(shown)) << url;

    TCallResult failed;
    failed.DurationMs = 1234;
    EXPECT_EQ(SendErrorDetails(QStringLiteral("http://u:pw@h/api"), failed),
              QStringLiteral("URL: http://u:***@h/api\nTime: 1234 ms\n"));

    // A refused answer's body: at most 64 KiB of it in UTF-8, never half a character.
    struct Case {
        std::u16string Body;
        qsizetype ShownBytes;
        bool Cut;
    };
    const Case cases[] = {
        {u"", 0, false},
        {std::u16string(u"Nope\0!", 6), 8, false}, // the NUL shows as U+FFFD
        {std::u16string(RefusedBodyLimit, u'a'), RefusedBodyLimit, false},
        {std::u16string(RefusedBodyLimit + 1, u'a'), RefusedBodyLimit, true},
        {std::u16string(40000, u'\u00e9'), RefusedBodyLimit, true},     // two bytes each
        {std::u16string(30000, u'\u20ac'), RefusedBodyLimit - 1, true}, // three bytes each
    };
    for (const Case& test : cases) {
        TCallResult refused;
        refused.Refused = true;
        refused.Text = test.Body;
        const QString details = SendErrorDetails(QStringLiteral("http://h/api"), refused);
        const QString caption = test.Cut
                                    ? QStringLiteral("The server's answer (its first 64 KiB):\n")
                                    : QStringLiteral("The server's answer:\n");
        const qsizetype at = details.indexOf(caption);
        ASSERT_GT(at, 0) << test.Body.size();
        const QString body = details.mid(at + caption.size());
        EXPECT_EQ(body == QStringLiteral("(empty)") ? 0 : body.toUtf8().size(), test.ShownBytes)
            << test.Body.size();
        EXPECT_FALSE(body.contains(QChar(0)));
    }
}

TEST_F(SendTest, EveryOutcomeIsRecordedWithoutThePassword) {
    const QString password = QStringLiteral("Pw-send-5e1c7");
    HttpPeer peer;
    Connect(QStringLiteral("http://127.0.0.1"), peer.Port);
    FForm->PasswordEdit->setText(password);
    FocusCommand("AccountsGet");
    TypeValue("Player", QStringLiteral("joe"));
    peer.Answer("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n"
                "Connection: close\r\n\r\n{\"Result\":1}");
    Send();
    peer.Answer(
        "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nNot here.");
    Send();
    peer.Answer("HANG");
    Send(true);

    const std::vector<THistoryCall> calls = StoredCalls(3);
    ASSERT_EQ(calls.size(), 3u);
    const THistoryCall& answer = calls[2];
    EXPECT_EQ(answer.Outcome, THistoryOutcome::Answer);
    EXPECT_EQ(answer.URL, QStringLiteral("http://127.0.0.1:%1/api").arg(peer.Port));
    EXPECT_EQ(answer.Command, QStringLiteral("AccountsGet"));
    EXPECT_EQ(answer.Format, QStringLiteral("JSON"));
    for (const THistoryCall& call : calls)
        EXPECT_EQ(call.Fields,
                  (QStringList{QStringLiteral("Command=AccountsGet"), QStringLiteral("Password="),
                               QStringLiteral("JSON=Yes"), QStringLiteral("Player=joe")}));
    EXPECT_EQ(answer.Answer, QStringLiteral("{\"Result\":1}"));
    EXPECT_EQ(answer.StatusLine, QStringLiteral("HTTP/1.1 200 OK"));
    EXPECT_EQ(answer.ContentType, QStringLiteral("application/json"));
    EXPECT_EQ(answer.AnswerSize, 12);
    EXPECT_LT(std::abs(answer.When.secsTo(QDateTime::currentDateTimeUtc())), 60);
    EXPECT_EQ(calls[1].Outcome, THistoryOutcome::Error);
    EXPECT_EQ(calls[1].ErrorText, QStringLiteral("HTTP/1.1 404 Not Found"));
    EXPECT_EQ(calls[1].StatusLine, QStringLiteral("HTTP/1.1 404 Not Found"));
    EXPECT_EQ(calls[1].Answer, QStringLiteral("Not here.")); // the body sent with the refusal
    EXPECT_EQ(calls[0].Outcome, THistoryOutcome::Cancelled);

    const QDir folder(FForm->History().Folder());
    for (const QString& name : folder.entryList(QDir::Files))
        EXPECT_FALSE(ReadFile(folder.filePath(name)).contains(password.toUtf8()))
            << name.toStdString();
}

TEST_F(SendTest, HistoryLeavesTheGridAloneWhileACallRuns) {
    HttpPeer peer;
    Connect(QStringLiteral("http://127.0.0.1"), peer.Port);
    FocusCommand("AccountsGet");
    peer.Answer("HANG");
    THistoryCall other;
    other.Command = QStringLiteral("SystemStats");
    other.Format = QStringLiteral("Legacy");
    Send(true, [&] { FForm->LoadIntoGrid(other); });
    EXPECT_EQ(FForm->Current()->Name, "AccountsGet");
    EXPECT_TRUE(FForm->JSONRB->isChecked());
    const std::vector<THistoryCall> calls = StoredCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Command, QStringLiteral("AccountsGet"));
}

TEST_F(SendTest, SendWorksWhenTheHistoryCannotBeWritten) {
    // Root may write into any folder, so the data folder is one that cannot exist: a plain file.
    QTemporaryDir data;
    const QString blocker = data.filePath(QStringLiteral("blocker"));
    WriteFile(blocker, "not a folder");
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
    FForm = std::make_unique<TMainForm>(FFolder.filePath(QStringLiteral("Tessarine.conf")));
    qputenv("XDG_DATA_HOME", saved);
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    QApplication::setActiveWindow(FForm.get());

    HttpPeer peer;
    Connect(QStringLiteral("http://127.0.0.1"), peer.Port);
    FocusCommand("AccountsList");
    const SendOutcome outcome = Send();
    EXPECT_TRUE(outcome.Boxes.empty());
    EXPECT_EQ(outcome.ResultsText, QStringLiteral("OK"));
    FForm->History().WaitIdle();
    QApplication::processEvents();
    FForm->ShowHistory();
    EXPECT_TRUE(FForm->HistoryWindow()->StatusLabel->text().contains(
        QStringLiteral("Calls are not being recorded: ")))
        << FForm->HistoryWindow()->StatusLabel->text().toStdString();
}

TEST(ResultsText, LineBreaksBecomeCrLf) {
    const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                         {"a", "a"},
                                                         {"a\nb", "a\r\nb"},
                                                         {"a\rb", "a\r\nb"},
                                                         {"a\r\nb", "a\r\nb"},
                                                         {"a\n\r\nb\r", "a\r\n\r\nb\r\n"},
                                                         {"\r\r", "\r\n\r\n"}};
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(CrLfLineBreaks(QString::fromUtf8(text)), QString::fromUtf8(shown)) << text;
}

TEST(ResultsForm, KeepsPlaceAndSizeBetweenShowings) {
    QWidget owner;
    owner.setGeometry(100, 100, 800, 600);
    owner.show();
    TResultsForm results;
    const auto showAndClose = [&](const std::function<void()>& AWhileShown) {
        QTimer::singleShot(0, &results, [&] {
            AWhileShown();
            results.close();
        });
        results.ShowModalOver(owner);
    };
    QPoint first;
    showAndClose([&] { first = results.pos(); });
    // Centred over the owner the first time.
    EXPECT_NEAR(results.frameGeometry().center().x(), owner.frameGeometry().center().x(), 2);
    showAndClose([&] { results.setGeometry(30, 40, 500, 300); });
    QRect kept;
    showAndClose([&] { kept = results.geometry(); });
    EXPECT_EQ(kept, QRect(30, 40, 500, 300));
    EXPECT_EQ(results.ResultsMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(results.ResultsMemo->isReadOnly());
}

} // namespace

// A player's password and its hash go out as typed, but the copied lines take them from shell
// variables of their own, as the API password comes from VL_PASSWORD, and the history keeps
// their names alone.
TEST_F(SendTest, SecretParametersStayOutOfCopiedLinesAndTheHistory) {
    struct Case {
        const char* Command;
        std::vector<std::pair<const char*, QString>> Typed; // after Player
        QString ToolLine;                                   // after the command's name
        QStringList Kept;                                   // the fields after Player
    } cases[] = {
        {"AccountsAdd",
         {{"PW", QStringLiteral("Walrus7 Quiet")}, {"PWHash", QStringLiteral("9f86d081884c")}},
         QStringLiteral("Player=joe PW=\"${VL_PW}\" PWHash=\"${VL_PWHASH}\""),
         {QStringLiteral("PW="), QStringLiteral("PWHash=")}},
        {"AccountsEdit",
         {{"PW", QStringLiteral("Otter3Lantern")}},
         QStringLiteral("Player=joe PW=\"${VL_PW}\""),
         {QStringLiteral("PW=")}},
        {"AccountsPassword",
         {{"PW", QStringLiteral("Falcon9Kite")}},
         QStringLiteral("Player=joe PW=\"${VL_PW}\""),
         {QStringLiteral("PW=")}},
    };
    HttpPeer peer;
    Connect(QStringLiteral("http://127.0.0.1"), peer.Port);
    FForm->PasswordEdit->setText(QStringLiteral("Api7Heron"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    int requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        FocusCommand(c.Command);
        TypeValue("Player", QStringLiteral("joe"));
        for (const auto& [name, value] : c.Typed)
            TypeValue(name, value);

        QTest::keyClick(FForm->CommandTree, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        const QString tool = clipboard->text();
        EXPECT_EQ(tool, QStringLiteral("vlcallbench-call --server http://127.0.0.1:%1/api %2 %3")
                            .arg(peer.Port)
                            .arg(QString::fromLatin1(c.Command), c.ToolLine));
        QTest::keyClick(FForm->CommandTree, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        const QString curl = clipboard->text();
        EXPECT_TRUE(curl.contains(QStringLiteral("--data-urlencode \"PW=${VL_PW}\"")))
            << curl.toStdString();
        for (const auto& [name, value] : c.Typed) {
            EXPECT_FALSE(tool.contains(value)) << tool.toStdString();
            EXPECT_FALSE(curl.contains(value)) << curl.toStdString();
        }

        Send();
        QApplication::setActiveWindow(FForm.get()); // back from the results window
        ASSERT_EQ(peer.RequestCount(), ++requests);
        const QByteArray request = peer.Request(requests);
        for (const auto& [name, value] : c.Typed)
            EXPECT_TRUE(request.contains(QByteArray(name) + '=' +
                                         QByteArray(value.toUtf8()).replace(' ', '+')))
                << request.toStdString();
        const std::vector<THistoryCall> calls = StoredCalls(1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Fields,
                  (QStringList{QStringLiteral("Command=") + c.Command, QStringLiteral("Password="),
                               QStringLiteral("JSON=Yes"), QStringLiteral("Player=joe")} +
                   c.Kept));
    }
    // Loaded back into the grid, a kept secret is no empty value to send again.
    FForm->LoadIntoGrid(StoredCalls(1)[0]);
    for (const auto& [name, ticked] : {std::pair{"Player", true}, std::pair{"PW", false}}) {
        int row = 0;
        while (FForm->Values().Name(row) != QLatin1String(name))
            ++row;
        EXPECT_EQ(FForm->ParamTreeModel->Checked(row), ticked) << name;
    }

    const QDir folder(FForm->History().Folder());
    for (const QString& name : folder.entryList(QDir::Files))
        for (const Case& c : cases)
            for (const auto& [field, value] : c.Typed)
                EXPECT_FALSE(ReadFile(folder.filePath(name)).contains(value.toUtf8()))
                    << name.toStdString() << " " << field;
}

namespace {

// What the results window showed while an answer was held half way, and at its end.
struct StreamOutcome {
    bool FirstScreenSeen = false; // before the rest of the answer was sent
    QString FirstScreen;
    bool ResultsShown = false; // once the whole answer was in
    QString ResultsText;
    QString ResultsStatus;
    bool StillOpenAfterCancel = false;
};

enum class StreamAction { Wait, CancelButton, CloseWindow };

} // namespace

class StreamTest : public SendTest {
protected:
    // Sends; the server sends AHead and AFirst, then holds the rest until the results window shows
    // the first screen with AFirst's bytes counted (or 20 s pass), then does AAction.
    StreamOutcome SendHeld(const std::string& AHead, const std::string& AFirst,
                           const std::string& ARest, StreamAction AAction) {
        TServerScript script;
        script.ReadRequest().Send(AHead + AFirst).Hold().Send(ARest).Close();
        FServer = std::make_unique<TScriptedServer>(std::move(script));
        Connect(QStringLiteral("http://127.0.0.1"), FServer->Port());
        StreamOutcome outcome;
        const QString counted =
            QStringLiteral("HTTP/1.1 200 OK | %1 received...")
                .arg(QLocale().formattedDataSize(static_cast<qint64>(AFirst.size())));
        bool released = false;
        const auto release = [&] {
            if (!released) {
                released = true;
                FServer->Release();
            }
        };
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, release);
        giveUp.start(20000);
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* results = qobject_cast<TResultsForm*>(QApplication::activeModalWidget());
            if (results == nullptr || !results->isVisible())
                return;
            if (results->Receiving() && !outcome.FirstScreenSeen && !released) {
                const QString shown = results->ResultsMemo->toPlainText();
                if (shown.isEmpty() || results->StatusLine->text() != counted)
                    return;
                outcome.FirstScreenSeen = true;
                outcome.FirstScreen = shown;
                switch (AAction) {
                case StreamAction::Wait:
                    release();
                    break;
                case StreamAction::CancelButton:
                    QTest::mouseClick(results->CancelButton, Qt::LeftButton);
                    break;
                case StreamAction::CloseWindow:
                    results->close();
                    break;
                }
            } else if (!results->Busy() && !results->Receiving()) {
                outcome.ResultsShown = true;
                outcome.ResultsText = results->ResultsText();
                outcome.ResultsStatus = results->StatusLine->text();
                results->close();
            }
        });
        poll.start();
        QTest::mouseClick(FForm->CallButton, Qt::LeftButton);
        release();
        return outcome;
    }

    std::unique_ptr<TScriptedServer> FServer;
};

// The first screen of an answer shows while the rest is still to come, with the bytes counted;
// the whole then replaces it, and the history keeps the text as it came.
TEST_F(StreamTest, FirstScreenShowsBeforeTheLastByte) {
    std::string first;
    for (int line = 0; first.size() < 300000; ++line)
        first += "Player" + std::to_string(line) + "=\xc3\xa9t\xc3\xa9\n";
    const std::string rest = "Last=\xe2\x82\xac\n";
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                             "Content-Length: " +
                             std::to_string(first.size() + rest.size()) + "\r\n\r\n";
    FocusCommand("AccountsList");
    const StreamOutcome outcome = SendHeld(head, first, rest, StreamAction::Wait);
    ASSERT_TRUE(outcome.FirstScreenSeen);
    EXPECT_TRUE(outcome.FirstScreen.startsWith(QStringLiteral("Player0=\u00e9t\u00e9\nPlayer1=")));
    EXPECT_LE(outcome.FirstScreen.size(), qsizetype(TResultsForm::PreviewUnits));
    EXPECT_FALSE(outcome.FirstScreen.contains(QStringLiteral("Last=")));
    ASSERT_TRUE(outcome.ResultsShown);
    EXPECT_EQ(outcome.ResultsText, CrLfLineBreaks(QString::fromUtf8(first + rest)));
    EXPECT_TRUE(outcome.ResultsStatus.startsWith(QStringLiteral("HTTP/1.1 200 OK | ")))
        << outcome.ResultsStatus.toStdString();

    const std::vector<THistoryCall> calls = StoredCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Outcome, THistoryOutcome::Answer);
    EXPECT_EQ(calls[0].Answer.toStdString(), first + rest);
    EXPECT_EQ(calls[0].AnswerSize, static_cast<qint64>(first.size() + rest.size()));
    EXPECT_FALSE(calls[0].AnswerCut);
}

// Cancelled in the results window, what came stays shown and is recorded as cancelled; closing
// the window cancels too and shows nothing more.
TEST_F(StreamTest, CancelMidAnswerKeepsWhatCame) {
    const std::string first(200000, 'x');
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                             "Content-Length: 400000\r\n\r\n";
    FocusCommand("AccountsList");
    StreamOutcome outcome =
        SendHeld(head, first, std::string(200000, 'y'), StreamAction::CancelButton);
    ASSERT_TRUE(outcome.FirstScreenSeen);
    ASSERT_TRUE(outcome.ResultsShown);
    EXPECT_EQ(outcome.ResultsText, QString::fromStdString(first));
    EXPECT_TRUE(outcome.ResultsStatus.endsWith(QStringLiteral(" | Cancelled")))
        << outcome.ResultsStatus.toStdString();
    std::vector<THistoryCall> calls = StoredCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Outcome, THistoryOutcome::Cancelled);
    EXPECT_EQ(calls[0].Answer.toStdString(), first);
    EXPECT_EQ(calls[0].AnswerSize, 200000);
    EXPECT_EQ(calls[0].StatusLine, QStringLiteral("HTTP/1.1 200 OK"));

    QApplication::setActiveWindow(FForm.get());
    outcome = SendHeld(head, first, std::string(200000, 'y'), StreamAction::CloseWindow);
    ASSERT_TRUE(outcome.FirstScreenSeen);
    EXPECT_FALSE(outcome.ResultsShown);
    EXPECT_FALSE(FForm->ResultsWindow().isVisible());
    calls = StoredCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Outcome, THistoryOutcome::Cancelled);
    EXPECT_EQ(calls[0].Answer.toStdString(), first);
}

// A text read by a character set other than UTF-8 streams as well: shown and recorded as the
// characters it means, the status naming the charset assumed.
TEST_F(StreamTest, CharsetsConvertAsTheyArrive) {
    struct Case {
        const char* ContentType;
        std::string First;
        std::string Rest;
        QString Text;
        const char* Status;
    } cases[] = {
        {"text/plain", "Name=Ume\xe5\n",
         "Pot=\xa3"
         "5\n",
         QStringLiteral("Name=Ume\u00e5\nPot=\u00a35\n"),
         "text/plain; charset=ISO-8859-1 (assumed)"},
        {"text/plain; charset=windows-1251", "Name=\xc8\xe2\xe0\xed\n", "End=\xff\n",
         QStringLiteral("Name=\u0418\u0432\u0430\u043d\nEnd=\u044f\n"),
         "text/plain; charset=windows-1251"},
    };
    FocusCommand("AccountsList");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ContentType);
        const std::string head =
            std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + c.ContentType +
            "\r\nContent-Length: " + std::to_string(c.First.size() + c.Rest.size()) + "\r\n\r\n";
        QApplication::setActiveWindow(FForm.get());
        const StreamOutcome outcome = SendHeld(head, c.First, c.Rest, StreamAction::Wait);
        EXPECT_TRUE(outcome.FirstScreenSeen);
        ASSERT_TRUE(outcome.ResultsShown);
        EXPECT_EQ(outcome.ResultsText, CrLfLineBreaks(c.Text));
        EXPECT_TRUE(outcome.ResultsStatus.contains(QLatin1String(c.Status)))
            << outcome.ResultsStatus.toStdString();
        const std::vector<THistoryCall> calls = StoredCalls(1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Answer, c.Text);
        EXPECT_EQ(calls[0].AnswerSize, static_cast<qint64>(c.First.size() + c.Rest.size()));
    }
}

// A profile that takes before copies sends the read first, with the key typed into the grid, and
// keeps its answer with the call; a read that fails does not stop the call, and its entry says it
// failed. The results window shows the call's answer only; its caption names the profile once
// there are two.
TEST_F(SendTest, BeforeCopyIsReadFirstAndKeptWithTheCall) {
    const std::string before = "{\"Player\":\"joe\",\"Title\":\"Old\"}";
    const std::string ok =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nOK";
    const struct {
        bool ReadFails;
        const char* Caption;
    } cases[] = {{false, "AccountsEdit - JSON format"},
                 {true, "AccountsEdit - JSON format - profile 'test'"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ReadFails);
        TServerScript read = TServerScript().ReadRequest();
        if (c.ReadFails)
            read.Reset();
        else
            read.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(before.size()) + "\r\n\r\n" + before);
        const TScriptedServer server({read, TServerScript().ReadRequest().Send(ok)});
        if (c.ReadFails) {
            ASSERT_TRUE(FForm->NewProfile(QStringLiteral("test")));
        }
        Connect(QStringLiteral("http://127.0.0.1"), server.Port());
        FForm->BeforeCopiesAction->trigger();
        ASSERT_TRUE(FForm->BeforeCopiesAction->isChecked());
        FocusCommand("AccountsEdit");
        QApplication::setActiveWindow(FForm.get());
        TypeValue("Player", QStringLiteral("joe"));
        const SendOutcome outcome = Send();
        EXPECT_TRUE(outcome.Boxes.empty());
        EXPECT_EQ(outcome.ResultsText, QStringLiteral("OK"));
        EXPECT_EQ(outcome.ResultsCaption, QString::fromLatin1(c.Caption));
        ASSERT_EQ(server.Requests().size(), 2U);
        EXPECT_NE(server.Requests()[0].find("Command=AccountsGet"), std::string::npos);
        EXPECT_NE(server.Requests()[0].find("Player=joe"), std::string::npos);
        EXPECT_NE(server.Requests()[1].find("Command=AccountsEdit"), std::string::npos);
        const std::vector<THistoryCall> calls = StoredCalls(2);
        ASSERT_EQ(calls.size(), 2U);
        EXPECT_EQ(calls[0].Command, QStringLiteral("AccountsEdit"));
        EXPECT_EQ(calls[0].BeforeCopyId, calls[1].Id);
        EXPECT_EQ(calls[0].Profile, FForm->ProfileName());
        EXPECT_EQ(calls[1].Command, QStringLiteral("AccountsGet"));
        EXPECT_EQ(calls[1].Outcome, c.ReadFails ? THistoryOutcome::Error : THistoryOutcome::Answer);
        if (!c.ReadFails) {
            EXPECT_EQ(calls[1].Answer, QString::fromStdString(before));
        }
    }
}
