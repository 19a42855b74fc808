#include "AppError.h"
#include "CommandTree.h"
#include "MainForm.h"
#include "ParamTree.h"
#include "QtTestSupport.h"
#include "VersionText.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(EnteredVersion, ReadsTheNumberGrammar) {
    constexpr Version Max = std::numeric_limits<Version>::max();
    const std::pair<const char*, Version> cases[] = {
        {"7.09", 70900},
        {"7", 70000},
        {"", 0},
        {"abc", 0},
        {"  4.20  ", 42000},
        {"+4.2", 42000},
        {"-1", -10000},
        {".5", 5000},
        {"5.", 50000},
        {"2.0999", 20999},
        {"4.2001", 42001},
        {"1e1", 100000},
        {"2.5E-1", 2500},
        {"1E+0", 10000},
        {"7,09", 0},
        {"1,000", 0},
        {"1e", 0},
        {"1.2.3", 0},
        {"1 2", 0},
        {".", 0},
        {"0.00005", 0},
        {"0.00015", 2},
        {"0.000051", 1},
        {"0.000025", 0},
        {"1e20", Max},
        {"-1e20", std::numeric_limits<Version>::min()},
        {"922337203685477.5807", Max},
        {"1e-999999999999", 0},
        {"\t1", 0}, // only blanks are trimmed
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseVersionText(QString::fromUtf8(text)), expected) << text;
}

TEST(ApplicationError, TitleAndFullStopRules) {
    EXPECT_EQ(ApplicationTitle(QStringLiteral("/usr/bin/vlcallbench")),
              QStringLiteral("vlcallbench"));
    EXPECT_EQ(ApplicationTitle(QStringLiteral("/x/VLCallBench.exe.old")),
              QStringLiteral("Vlcallbench"));
    const std::pair<const char*, const char*> cases[] = {
        {"Invalid data type for 'IP'", "Invalid data type for 'IP'"}, // "'" is below "."
        {"Failed 2", "Failed 2."},
        {"Done.", "Done."},
        {"Ends in blank ", "Ends in blank "},
        {"(note)", "(note)"},
        {"", ""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(ApplicationErrorText(QString::fromUtf8(message)), QString::fromUtf8(shown));
}

// A handler with no guard of its own: what escapes it reaches the application error box, and the
// next event is delivered as usual.
TEST(ApplicationError, EscapingErrorsGoToTheErrorBox) {
    struct TFailing : QObject {
        int Calls = 0;
        bool event(QEvent* AEvent) override {
            if (AEvent->type() != QEvent::User)
                return QObject::event(AEvent);
            ++Calls;
            throw std::runtime_error("Disk full");
        }
    } target;
    ModalBoxWatcher watcher;
    QEvent event(QEvent::User);
    EXPECT_TRUE(QCoreApplication::sendEvent(&target, &event));
    EXPECT_TRUE(QCoreApplication::sendEvent(&target, &event));
    EXPECT_EQ(target.Calls, 2);
    ASSERT_EQ(watcher.Boxes.size(), 2u);
    for (const SeenBox& box : watcher.Boxes) {
        EXPECT_EQ(box.Title, ApplicationTitle(QCoreApplication::applicationFilePath()));
        EXPECT_EQ(box.Text, QStringLiteral("Disk full."));
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
        EXPECT_EQ(box.ButtonCount, 1);
    }
}

const QColor Grey(128, 128, 128);

// A key press followed by the events it queues (an editor commits its text that way).
void Press(QWidget* AWidget, Qt::Key AKey) {
    QTest::keyClick(AWidget, AKey);
    QApplication::processEvents();
}
const QColor Blue(0, 0, 255);

class MainWindowTest : public ::testing::Test {
protected:
    void Open() {
        FForm = std::make_unique<TMainForm>(SettingsFile());
        // Every step of every window test is also checked against the item-model rules.
        for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(FForm->CommandTreeModel),
                                          static_cast<QAbstractItemModel*>(FForm->ParamTreeModel)})
            new QAbstractItemModelTester(
                model, QAbstractItemModelTester::FailureReportingMode::Warning, model);
        FForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
        QApplication::setActiveWindow(FForm.get());
    }
    QString SettingsFile() const { return FFolder.filePath(QStringLiteral("Tessarine.conf")); }

    TCommandTreeModel& Commands() const { return *FForm->CommandTreeModel; }
    TParamTreeModel& Params() const { return *FForm->ParamTreeModel; }
    QModelIndex Node(int APosition) const { return Commands().NodeAt(APosition); }
    int Position(const char* AName) const {
        const auto& entries = FForm->Catalogue();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->Name == AName)
                return static_cast<int>(i);
        ADD_FAILURE() << AName;
        return 0;
    }
    QColor CommandColor(int APosition) const {
        return Node(APosition).data(Qt::ForegroundRole).value<QColor>();
    }
    QColor ParamColor(int ARow) const {
        return Params().index(ARow, 0).data(Qt::ForegroundRole).value<QColor>();
    }
    QString Cell(int ARow, int AColumn) const {
        return Params().index(ARow, AColumn).data().toString();
    }

    void TypeVersion(const QString& AText) {
        FForm->VerEdit->setFocus();
        FForm->VerEdit->selectAll();
        QTest::keyClicks(FForm->VerEdit, AText);
        Press(FForm->VerEdit, Qt::Key_Return);
    }

    // Focuses a command with the mouse, expanding its group first.
    void FocusCommand(const char* AName) {
        const QModelIndex node = Node(Position(AName));
        FForm->CommandTree->expand(node.parent());
        FForm->CommandTree->scrollTo(node);
        QTest::mouseClick(FForm->CommandTree->viewport(), Qt::LeftButton, {},
                          FForm->CommandTree->visualRect(node).center());
        ASSERT_EQ(FForm->Current()->Name, AName);
    }

    void ClickCell(int ARow, int AColumn) {
        const QModelIndex cell = Params().index(ARow, AColumn);
        FForm->ParamTree->scrollTo(cell);
        QTest::mouseClick(FForm->ParamTree->viewport(), Qt::LeftButton, {},
                          FForm->ParamTree->visualRect(cell).center());
    }
    void ClickCheckBox(int ARow) {
        const QModelIndex cell = Params().index(ARow, 0);
        FForm->ParamTree->scrollTo(cell);
        const QRect rect = FForm->ParamTree->visualRect(cell);
        QStyleOptionViewItem option;
        option.initFrom(FForm->ParamTree->viewport());
        option.rect = rect;
        option.features =
            QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        const QRect box = FForm->ParamTree->style()->subElementRect(
            QStyle::SE_ItemViewItemCheckIndicator, &option, FForm->ParamTree);
        QTest::mouseClick(FForm->ParamTree->viewport(), Qt::LeftButton, {}, box.center());
    }
    QLineEdit* Editor() const {
        return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != FForm->VerEdit &&
                       FForm->ParamTree->Editing()
                   ? qobject_cast<QLineEdit*>(QApplication::focusWidget())
                   : nullptr;
    }
    bool Checked(int ARow) const { return Params().Checked(ARow); }

    QTemporaryDir FFolder;
    std::unique_ptr<TMainForm> FForm;
};

TEST_F(MainWindowTest, OpensWithTheFirstGroupFocusedAndEverythingGrey) {
    Open();
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Velvaro API Reference Utility 1.26"));
    EXPECT_EQ(FForm->size(), QSize(784, 562));
    EXPECT_EQ(FForm->LeftPanel->width(), 311);
    EXPECT_EQ(Commands().rowCount(), 7);
    for (int row = 0; row < 7; ++row)
        EXPECT_FALSE(FForm->CommandTree->isExpanded(Commands().index(row, 0)));
    EXPECT_EQ(FForm->CommandTree->currentIndex(), Node(0));
    EXPECT_TRUE(FForm->CommandTree->selectionModel()->isSelected(Node(0)));
    EXPECT_TRUE(FForm->CommandTree->hasFocus());
    EXPECT_EQ(FForm->CommandHelp->toPlainText(),
              QStringLiteral("Accounts:  This group of API calls are used to create, edit, and "
                             "delete player accounts."));
    QTextCursor cursor(FForm->CommandHelp->document());
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    EXPECT_FALSE(FForm->CallButton->isEnabled());
    EXPECT_EQ(Params().rowCount(), 0);
    EXPECT_TRUE(FForm->JSONRB->isChecked());
    EXPECT_EQ(FForm->IPEdit->text(), QStringLiteral("http://127.0.0.1"));
    EXPECT_EQ(FForm->VerEdit->text(), QString());
    // An empty version greys every row, groups included; groups are bold.
    for (int position : {0, 1, 18, 89})
        EXPECT_EQ(CommandColor(position), Grey) << position;
    EXPECT_TRUE(Node(0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(Node(1).data(Qt::FontRole).isValid());
}

// The version field says what it is for and when its text is no version; under the buttons the
// URL that Send will call follows the connection fields as they are typed.
TEST_F(MainWindowTest, ExplainsTheVersionAndTheURLSendWillCall) {
    Open();
    EXPECT_FALSE(FForm->VerEdit->placeholderText().isEmpty());
    EXPECT_TRUE(FForm->VerEdit->toolTip().contains(QStringLiteral("grey")));
    EXPECT_TRUE(FForm->CallButton->toolTip().contains(QStringLiteral("Ctrl+Return")));
    const struct {
        const char* Text;
        bool Warned;
    } versions[] = {{"", false}, {" 7.00 ", false}, {"6", false}, {"abc", true}, {"7.0.1", true}};
    for (const auto& version : versions) {
        FForm->VerEdit->setText(QString::fromLatin1(version.Text));
        EXPECT_EQ(FForm->VersionWarning->isVisible(), version.Warned) << version.Text;
        EXPECT_EQ(FForm->VerEdit->accessibleDescription().contains(QStringLiteral("not a version")),
                  version.Warned)
            << version.Text;
    }
    const struct {
        const char* Address;
        const char* Port;
        const char* Path;
        const char* Shown;
    } urls[] = {
        {"example.org", "8087", "api", "Send calls http://example.org:8087/api"},
        {"https://example.org", "80", "api", "Send calls https://example.org/api"},
        {"http://user:secret@example.org", "8087", "api",
         "Send calls http://user:***@example.org:8087/api"},
    };
    for (const auto& url : urls) {
        FForm->IPEdit->setText(QString::fromLatin1(url.Address));
        FForm->FilePortEdit->setText(QString::fromLatin1(url.Port));
        FForm->APIPathEdit->setText(QString::fromLatin1(url.Path));
        EXPECT_EQ(FForm->CallURLLabel->text(), QString::fromLatin1(url.Shown)) << url.Address;
    }
    FForm->IPEdit->clear();
    EXPECT_TRUE(FForm->CallURLLabel->text().startsWith(QStringLiteral("Send cannot call: ")))
        << FForm->CallURLLabel->text().toStdString();
}

// Every control of the connection strip and the button row at its place with its caption, and
// Tab going through the controls in the window's order. A button's caption may push it right and
// widen it (the test font is larger than the usual one); a label's size follows its caption.
TEST_F(MainWindowTest, ControlsKeepTheirPlacesCaptionsAndTabOrder) {
    Open();
    EXPECT_EQ(FForm->ConnectionPanel->height(), 57);
    EXPECT_EQ(FForm->ButtonPanel->height(), 41);
    const QWidget* top = FForm->ConnectionPanel;
    const QWidget* bottom = FForm->ButtonPanel;
    struct TPlace {
        const QWidget* Control;
        const QWidget* Panel;
        QString Caption; // of a label or button
        QRect Geometry;  // a label's only where it starts
    };
    const TPlace places[] = {
        {FForm->VersionLabel, top, QStringLiteral("Version"), {16, 8, 0, 0}},
        {FForm->VerEdit, top, {}, {16, 24, 51, 21}},
        {FForm->AddressLabel, top, QStringLiteral("Poker Server IP / Domain"), {73, 8, 0, 0}},
        {FForm->IPEdit, top, {}, {73, 24, 217, 21}},
        {FForm->PortLabel, top, QStringLiteral("Port"), {295, 8, 0, 0}},
        {FForm->FilePortEdit, top, {}, {295, 24, 55, 21}},
        {FForm->PathLabel, top, QStringLiteral("API Path"), {356, 8, 0, 0}},
        {FForm->APIPathEdit, top, {}, {356, 24, 105, 21}},
        {FForm->RememberPW, top, QStringLiteral("Remember API Password"), {467, 6, 143, 17}},
        {FForm->PasswordEdit, top, {}, {467, 24, 143, 21}},
        {FForm->ResultFormatLabel, bottom, QStringLiteral("Result format:"), {99, 12, 0, 0}},
        {FForm->JSONRB, bottom, QStringLiteral("JSON"), {183, 10, 50, 17}},
        {FForm->LegacyRB, bottom, QStringLiteral("Legacy"), {242, 10, 57, 17}},
        {FForm->CallButton, bottom, QStringLiteral("Send"), {363, 6, 110, 25}},
    };
    const auto captionOf = [](const QWidget* AControl) {
        if (const auto* label = qobject_cast<const QLabel*>(AControl))
            return label->text();
        const auto* button = qobject_cast<const QAbstractButton*>(AControl);
        return button ? button->text() : QString();
    };
    for (const TPlace& place : places) {
        const std::string name =
            place.Caption.toStdString() + " at x " + std::to_string(place.Geometry.x());
        EXPECT_EQ(captionOf(place.Control), place.Caption) << name;
        EXPECT_EQ(place.Control->parentWidget(), place.Panel) << name;
        const QRect geometry = place.Control->geometry();
        if (place.Geometry.width() == 0) {
            EXPECT_EQ(geometry.topLeft(), place.Geometry.topLeft()) << name;
        } else if (qobject_cast<const QAbstractButton*>(place.Control)) {
            EXPECT_GE(geometry.x(), place.Geometry.x()) << name;
            EXPECT_GE(geometry.width(), place.Geometry.width()) << name;
            EXPECT_EQ(geometry.y(), place.Geometry.y()) << name;
            EXPECT_EQ(geometry.height(), place.Geometry.height()) << name;
        } else {
            EXPECT_EQ(geometry, place.Geometry) << name;
        }
    }
    EXPECT_EQ(FForm->PasswordEdit->echoMode(), QLineEdit::Password);

    const QWidget* order[] = {FForm->CommandTree,  FForm->CommandHelp,  FForm->VerEdit,
                              FForm->IPEdit,       FForm->FilePortEdit, FForm->APIPathEdit,
                              FForm->PasswordEdit, FForm->RememberPW,   FForm->ParamTree,
                              FForm->ParamHelp,    FForm->CallButton,   FForm->JSONRB,
                              FForm->LegacyRB};
    std::vector<const QWidget*> chain;
    const QWidget* widget = FForm->CommandTree;
    do {
        if (std::find(std::begin(order), std::end(order), widget) != std::end(order))
            chain.push_back(widget);
        widget = widget->nextInFocusChain();
    } while (widget != FForm->CommandTree);
    EXPECT_TRUE(std::equal(chain.begin(), chain.end(), std::begin(order), std::end(order)));
}

TEST_F(MainWindowTest, LeftColumnTakesFortyPercentAfterEveryResize) {
    Open();
    FForm->Splitter1->setSizes({500, 279}); // set by the program, not dragged
    EXPECT_EQ(FForm->LeftPanel->width(), 500);
    const std::pair<int, int> widths[] = {{700, 278}, {1005, 400}, {784, 311}};
    for (const auto& [width, left] : widths) {
        FForm->resize(width, 600);
        QApplication::processEvents();
        EXPECT_EQ(FForm->LeftPanel->width(), left) << width;
    }
    FForm->resize(100, 100);
    EXPECT_EQ(FForm->size(), QSize(640, 480));
}

// The size, the share the user dragged the splitter to, the focused command and the result
// format come back at the next start; values that are not what the window writes give defaults.
TEST_F(MainWindowTest, RemembersHowTheWindowWasLeft) {
    Open();
    FForm->resize(700, 560); // the test screen is 800 by 600
    QApplication::processEvents();
    QSplitterHandle* handle = FForm->Splitter1->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(100, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(100, 0));
    const int dragged = FForm->LeftPanel->width();
    ASSERT_GT(dragged, (700 - 5) * 4 / 10 + 60);
    FForm->resize(790, 560); // the dragged share holds as the window grows
    QApplication::processEvents();
    EXPECT_NEAR(FForm->LeftPanel->width(), dragged * 785.0 / 695, 2);
    FForm->resize(700, 560);
    FocusCommand("AccountsGet");
    FForm->LegacyRB->setChecked(true);
    ASSERT_TRUE(FForm->close());

    Open();
    EXPECT_EQ(FForm->size(), QSize(700, 560));
    EXPECT_NEAR(FForm->LeftPanel->width(), dragged, 2);
    ASSERT_NE(FForm->Current(), nullptr);
    EXPECT_EQ(FForm->Current()->Name, "AccountsGet");
    EXPECT_TRUE(FForm->LegacyRB->isChecked());
    ASSERT_TRUE(FForm->close());

    const char* const odd[] = {"WindowSize=wide\nSplitterShare=2000\nLastCommand=NoSuchCommand\n"
                               "ResultFormat=XML\n",
                               "WindowSize=-5x30\nSplitterShare=\nLastCommand=\n",
                               "WindowSize=100x100\nSplitterShare=1e3\n"};
    for (const char* values : odd) {
        QFile file(SettingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[VLCallbench]\n") + values);
        file.close();
        Open();
        EXPECT_GE(FForm->width(), 640) << values;
        EXPECT_EQ(FForm->LeftPanel->width(), (FForm->width() - 5) * 4 / 10) << values;
        EXPECT_EQ(FForm->Current()->Name, FForm->Catalogue().front()->Name) << values;
        EXPECT_TRUE(FForm->JSONRB->isChecked()) << values;
        FForm.reset();
    }
}

// At a larger desktop font every position and size grows with the text, so that no control of a
// strip overlaps another or leaves its strip and every caption and field has room for its text;
// at a smaller one the usual layout stays.
TEST_F(MainWindowTest, LayoutFollowsTheFont) {
    const QFont usual = QApplication::font();
    for (const int points : {8, 10, 14}) {
        QFont font = usual;
        font.setPointSize(points);
        QApplication::setFont(font);
        Open();
        const QFontMetrics metrics(font);
        const std::string name = std::to_string(points) + " pt";
        for (const QWidget* strip :
             {static_cast<QWidget*>(FForm->ConnectionPanel), FForm->ButtonPanel}) {
            const QList<QWidget*> controls =
                strip->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_GE(controls.size(), 4) << name;
            for (qsizetype i = 0; i < controls.size(); ++i) {
                const QWidget* control = controls[i];
                const std::string which = name + " " + control->metaObject()->className() + " " +
                                          control->accessibleName().toStdString();
                // A window narrower than the strip cuts it at its right edge, as at any font.
                EXPECT_TRUE(control->y() >= 0 && control->geometry().bottom() < strip->height())
                    << which;
                for (qsizetype j = i + 1; j < controls.size(); ++j)
                    EXPECT_FALSE(control->geometry().intersects(controls[j]->geometry()))
                        << which << " and " << controls[j]->metaObject()->className();
                QString caption;
                if (const auto* label = qobject_cast<const QLabel*>(control))
                    caption = label->text();
                else if (const auto* button = qobject_cast<const QAbstractButton*>(control))
                    caption = button->text();
                if (!caption.isEmpty()) {
                    EXPECT_GE(control->width(), qobject_cast<const QLabel*>(control)
                                                    ? metrics.horizontalAdvance(caption)
                                                    : control->sizeHint().width())
                        << which;
                    EXPECT_GE(control->height(), metrics.height()) << which;
                } else if (qobject_cast<const QLineEdit*>(control)) {
                    EXPECT_GE(control->height(), control->minimumSizeHint().height()) << which;
                }
            }
        }
        for (const QTextEdit* pane : {FForm->CommandHelp, FForm->ParamHelp})
            EXPECT_GE(pane->viewport()->height(), 4 * metrics.lineSpacing()) << name;
        FForm.reset();
    }
    QApplication::setFont(usual);
}

TEST_F(MainWindowTest, VersionGreysRowsOnEnterAndSwallowsTheKey) {
    Open();
    int paints = 0;
    struct PaintCounter : QObject {
        int& Count;
        explicit PaintCounter(int& ACount) : Count(ACount) {}
        bool eventFilter(QObject*, QEvent* AEvent) override {
            Count += AEvent->type() == QEvent::Paint;
            return false;
        }
    } counter(paints);
    FForm->CommandTree->viewport()->installEventFilter(&counter);
    QApplication::processEvents();

    TypeVersion(QStringLiteral("2.10"));
    QApplication::processEvents();
    EXPECT_GT(paints, 0);
    EXPECT_TRUE(FForm->VerEdit->hasFocus()); // Enter does not move the focus
    EXPECT_FALSE(CommandColor(0).isValid());
    EXPECT_FALSE(CommandColor(Position("AccountsAdd")).isValid());
    EXPECT_EQ(CommandColor(Position("AccountsDecBalance2")), Grey); // 6.00+

    const int rake = Position("SystemRakeGet"); // 2.25 to 4.99
    const std::pair<const char*, bool> versions[] = {{"2.2499", false}, {"2.25", true},
                                                     {"4.99", true},    {"4.9901", false},
                                                     {"10", false},     {"7,09", false}};
    for (const auto& [text, normal] : versions) {
        TypeVersion(QString::fromUtf8(text));
        EXPECT_EQ(CommandColor(rake).isValid(), !normal) << text;
    }
    EXPECT_EQ(CommandColor(0), Grey); // 10 is above 9.99: even open-ended rows are grey
}

TEST_F(MainWindowTest, FocusingCommandsAndGroupsFillsAndEmptiesTheGrid) {
    Open();
    FocusCommand("AccountsList");
    const TCommand& command = *FForm->Current();
    EXPECT_EQ(Params().rowCount(), static_cast<int>(command.Params.size()));
    EXPECT_TRUE(FForm->CallButton->isEnabled());
    EXPECT_TRUE(FForm->CommandHelp->toPlainText().startsWith(QStringLiteral("AccountsList:  ")));
    EXPECT_TRUE(FForm->CommandHelp->toPlainText().endsWith(
        QStringLiteral(" multiple players. Call without Players and Fields parameters to just "
                       "return the number of accounts. [Class: read] [Version 2.10+]")));
    const char* names[] = {"Command", "Password", "JSON", "Log"};
    const char* values[] = {"AccountsList", "(not shown)", "Yes", ""};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(Cell(row, 0), QString::fromUtf8(names[row]));
        EXPECT_EQ(Cell(row, 1), QString::fromUtf8(values[row]));
        EXPECT_EQ(Checked(row), row < 3);
        EXPECT_EQ(ParamColor(row), Grey); // empty version: all grey, fixed rows included
    }
    TypeVersion(QStringLiteral("7.00"));
    EXPECT_EQ(ParamColor(0), Blue);
    EXPECT_FALSE(ParamColor(3).isValid());

    ClickCell(3, 0);
    EXPECT_TRUE(FForm->ParamHelp->toPlainText().startsWith(QStringLiteral("Log:  add a note")));
    // A group empties the grid and its help and disables Send.
    const QModelIndex group = Node(Position("Blacklist"));
    QTest::mouseClick(FForm->CommandTree->viewport(), Qt::LeftButton, {},
                      FForm->CommandTree->visualRect(group).center());
    EXPECT_EQ(FForm->Current()->Name, "Blacklist");
    EXPECT_EQ(Params().rowCount(), 0);
    EXPECT_TRUE(FForm->ParamHelp->toPlainText().isEmpty());
    EXPECT_FALSE(FForm->CallButton->isEnabled());
    EXPECT_EQ(FForm->CommandHelp->toPlainText().indexOf(QStringLiteral("[Version")), -1);
}

TEST_F(MainWindowTest, CollapsingAGroupFocusesIt) {
    Open();
    FocusCommand("AccountsList");
    const QModelIndex accounts = Node(0);
    const QPoint place = FForm->CommandTree->visualRect(accounts).center();
    QTest::mouseClick(FForm->CommandTree->viewport(), Qt::LeftButton, {}, place);
    QTest::mouseDClick(FForm->CommandTree->viewport(), Qt::LeftButton, {}, place);
    EXPECT_FALSE(FForm->CommandTree->isExpanded(accounts));
    EXPECT_EQ(FForm->Current()->Name, "Accounts");
    EXPECT_EQ(Params().rowCount(), 0);

    // Collapsing another group moves the focus there.
    FocusCommand("AccountsList");
    const QModelIndex logs = Node(Position("Logs"));
    FForm->CommandTree->expand(logs);
    const QRect logsRow = FForm->CommandTree->visualRect(logs);
    QTest::mouseClick(FForm->CommandTree->viewport(), Qt::LeftButton, {},
                      QPoint(logsRow.left() - FForm->CommandTree->indentation() / 2,
                             logsRow.center().y())); // the collapse button
    EXPECT_FALSE(FForm->CommandTree->isExpanded(logs));
    EXPECT_EQ(FForm->Current()->Name, "Logs");
    EXPECT_TRUE(FForm->CommandTree->selectionModel()->isSelected(logs));
}

TEST_F(MainWindowTest, FixedRowsCannotBeUnticked) {
    Open();
    FocusCommand("AccountsGet");
    ClickCheckBox(0);
    EXPECT_TRUE(Checked(0));
    ClickCell(1, 0);
    Press(FForm->ParamTree, Qt::Key_Space);
    EXPECT_TRUE(Checked(1));
    ClickCell(2, 1); // a fixed value cell only shows help
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_TRUE(FForm->ParamHelp->toPlainText().startsWith(QStringLiteral("JSON:  ")));
    // Other rows tick and clear freely, empty or not.
    ClickCheckBox(3);
    EXPECT_TRUE(Checked(3));
    ClickCell(3, 0);
    Press(FForm->ParamTree, Qt::Key_Space);
    EXPECT_FALSE(Checked(3));
}

TEST_F(MainWindowTest, EditingValuesTicksAndClearsRows) {
    Open();
    FocusCommand("AccountsGet"); // own parameter Player at row 4
    ClickCell(4, 1);
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr) << "clicking an editable value opens the editor at once";
    QTest::keyClicks(editor, QStringLiteral("a=b c"));
    Press(editor, Qt::Key_Return);
    EXPECT_EQ(FForm->Values().Line(4), QStringLiteral("Player=a=b c"));
    EXPECT_EQ(FForm->Values().Name(4), QStringLiteral("Player"));
    EXPECT_EQ(Cell(4, 1), QStringLiteral("a=b c"));
    EXPECT_TRUE(Checked(4));

    // Untick by hand; Enter without a change keeps the row as it is.
    ClickCheckBox(4);
    EXPECT_FALSE(Checked(4));
    ClickCell(4, 1); // a second click on the focused cell opens the editor
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->selectedText(), QStringLiteral("a=b c"));
    Press(Editor(), Qt::Key_Return);
    EXPECT_FALSE(Checked(4));

    // Esc discards; emptying clears value and tick.
    ClickCheckBox(4);
    ClickCell(4, 1);
    ASSERT_NE(Editor(), nullptr);
    QTest::keyClicks(Editor(), QStringLiteral("other"));
    Press(Editor(), Qt::Key_Escape);
    EXPECT_EQ(Cell(4, 1), QStringLiteral("a=b c"));
    EXPECT_TRUE(Checked(4));
    EXPECT_EQ(Editor(), nullptr);
    Press(FForm->ParamTree, Qt::Key_F2);
    ASSERT_NE(Editor(), nullptr);
    Press(Editor(), Qt::Key_Delete);
    Press(Editor(), Qt::Key_Return);
    EXPECT_EQ(FForm->Values().Line(4), QStringLiteral("Player="));
    EXPECT_FALSE(Checked(4));
}

TEST_F(MainWindowTest, TabAndArrowsMoveTheEditorBetweenRows) {
    Open();
    FocusCommand("AccountsDecBalance"); // Player, Amount, Negative at rows 4 to 6
    ClickCell(4, 1);
    ASSERT_NE(Editor(), nullptr);
    QTest::keyClicks(Editor(), QStringLiteral("joe"));
    Press(Editor(), Qt::Key_Tab);
    EXPECT_EQ(Cell(4, 1), QStringLiteral("joe"));
    EXPECT_EQ(FForm->ParamTree->currentIndex(), Params().index(5, 1));
    ASSERT_NE(Editor(), nullptr) << "the next row's value opens at once";
    QTest::keyClicks(Editor(), QStringLiteral("10"));
    Press(Editor(), Qt::Key_Return);
    EXPECT_TRUE(Checked(5));
    Press(FForm->ParamTree, Qt::Key_Down);
    EXPECT_EQ(FForm->ParamTree->currentIndex(), Params().index(6, 1));
    EXPECT_NE(Editor(), nullptr);
    Press(Editor(), Qt::Key_Escape);
    // Moving up onto a fixed row only shows its help.
    for (int i = 0; i < 4; ++i)
        Press(FForm->ParamTree, Qt::Key_Up);
    EXPECT_EQ(FForm->ParamTree->currentIndex(), Params().index(2, 1));
    EXPECT_EQ(Editor(), nullptr);
}

TEST_F(MainWindowTest, ResultFormatRewritesTheJsonRow) {
    Open();
    FocusCommand("AccountsGet");
    QTest::mouseClick(FForm->LegacyRB, Qt::LeftButton);
    EXPECT_EQ(Cell(2, 1), QStringLiteral("No"));
    EXPECT_TRUE(Checked(2));
    QTest::mouseClick(FForm->JSONRB, Qt::LeftButton);
    EXPECT_EQ(Cell(2, 1), QStringLiteral("Yes"));
    QTest::mouseClick(FForm->LegacyRB, Qt::LeftButton);
    FocusCommand("AccountsList"); // a new command reads the buttons again
    EXPECT_EQ(Cell(2, 1), QStringLiteral("No"));

    TypeVersion(QStringLiteral("4.19"));
    EXPECT_EQ(ParamColor(2), Grey); // grey wins over blue
    EXPECT_EQ(ParamColor(1), Blue);
    TypeVersion(QStringLiteral("4.20"));
    EXPECT_EQ(ParamColor(2), Blue);
}

TEST_F(MainWindowTest, TypedValuesLiveUntilAnotherCommandIsFocused) {
    Open();
    FocusCommand("AccountsGet");
    ClickCell(4, 1);
    QTest::keyClicks(Editor(), QStringLiteral("joe"));
    Press(Editor(), Qt::Key_Return);
    FocusCommand("AccountsGet"); // the same row again: nothing is rebuilt
    EXPECT_EQ(Cell(4, 1), QStringLiteral("joe"));
    EXPECT_TRUE(Checked(4));
    FocusCommand("AccountsList");
    FocusCommand("AccountsGet");
    EXPECT_EQ(Cell(4, 1), QString());
    EXPECT_FALSE(Checked(4));
}

TEST_F(MainWindowTest, ClosingSavesTheFieldsEveryTime) {
    Open();
    FForm->VerEdit->setText(QStringLiteral(" 7.09 "));
    FForm->RememberPW->setChecked(true);
    FForm->PasswordEdit->setText(QStringLiteral("pw"));
    EXPECT_TRUE(FForm->close());
    Open();
    EXPECT_EQ(FForm->VerEdit->text(), QStringLiteral(" 7.09 "));
    EXPECT_TRUE(FForm->RememberPW->isChecked());
    EXPECT_EQ(FForm->PasswordEdit->text(), QStringLiteral("pw"));
    EXPECT_EQ(FForm->PasswordEdit->echoMode(), QLineEdit::Password);
}

TEST_F(MainWindowTest, UnwritableStoreAsksBeforeClosing) {
    Open();
    ASSERT_TRUE(QFile::remove(SettingsFile())); // made at the start
    ASSERT_TRUE(QDir(FFolder.path()).mkdir(QStringLiteral("Tessarine.conf")));
    {
        ModalBoxWatcher watcher(QMessageBox::No);
        EXPECT_FALSE(FForm->close());
        ASSERT_EQ(watcher.Boxes.size(), 2u);
        EXPECT_EQ(watcher.Boxes[0].Text, QStringLiteral("Failed to set data for 'Version'"));
        EXPECT_EQ(watcher.Boxes[0].Title,
                  QStringLiteral("test_main_window")); // the program file name
        EXPECT_EQ(watcher.Boxes[0].Icon, QMessageBox::Critical);
    }
    EXPECT_TRUE(FForm->isVisible());
    ModalBoxWatcher watcher(QMessageBox::Yes);
    EXPECT_TRUE(FForm->close());
}

TEST_F(MainWindowTest, UnreadableSettingsStillBuildTheCatalogue) {
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[VLCallbench]\nVersion=7.00\nIP=a, b\n# comment\nPath=p\n");
    file.close();
    ModalBoxWatcher watcher;
    Open();
    ASSERT_EQ(watcher.Boxes.size(), 1u);
    EXPECT_EQ(watcher.Boxes[0].Text, QStringLiteral("Invalid data type for 'IP'"));
    EXPECT_EQ(FForm->VerEdit->text(), QStringLiteral("7.00"));
    EXPECT_EQ(FForm->IPEdit->text(), QString());
    EXPECT_EQ(FForm->APIPathEdit->text(), QStringLiteral("p"));
    EXPECT_EQ(FForm->Catalogue().size(), 90u);
    EXPECT_EQ(FForm->Current()->Name, "Accounts");

    // Closing saves without a failure, says once that a copy was kept, and leaves the
    // unreadable address as stored.
    EXPECT_TRUE(FForm->close());
    ASSERT_EQ(watcher.Boxes.size(), 2u);
    EXPECT_EQ(watcher.Boxes[1].Icon, QMessageBox::Information);
    EXPECT_NE(watcher.Boxes[1].Text.indexOf(QStringLiteral("Tessarine.conf.bak")), -1);
    EXPECT_TRUE(QFile::exists(SettingsFile() + QStringLiteral(".bak")));
    const QSettings stored(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("VLCallbench/IP")).toStringList().size(), 2);
    EXPECT_EQ(stored.value(QStringLiteral("VLCallbench/Path")).toString(), QStringLiteral("p"));
}

} // namespace
