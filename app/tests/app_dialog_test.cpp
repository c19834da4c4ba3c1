// The real dialog under Qt (offscreen platform): caption, controls and tab
// order, keys, a full "Process" on a database file, a refused run with its
// message box, the context menu with the About box, and --version.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <clocale>
#include <functional>
#include <memory>

#include "app/ledgrix.h"
#include "app/ledgrixDlg.h"
#include "app/qt_window_layer.h"

using namespace ledgrix;

namespace {

// Runs `handle` on the first top-level widget of type T that becomes the
// active modal (or popup) widget, polling while a modal loop runs.
template <typename T>
void whenShown(std::function<void(T*)> handle, bool* seen) {
    auto* timer = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, handle, seen, started] {
        QWidget* w = QApplication::activePopupWidget();
        if (!qobject_cast<T*>(w)) w = QApplication::activeModalWidget();
        if (T* t = qobject_cast<T*>(w)) {
            timer->stop();
            timer->deleteLater();
            *seen = true;
            handle(t);
        } else if (started->elapsed() > 10000) {
            timer->stop();
            timer->deleteLater();
            // Nothing came: close whatever modal window blocks the test.
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        }
    });
    timer->start();
}

QString plainText(QWidget* w) { return static_cast<QPlainTextEdit*>(w)->toPlainText(); }

}  // namespace

class DialogTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // A fresh directory per test; runs write test.log and test.err here.
        QDir::setCurrent(QDir::tempPath());
        dirHolder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dirHolder_->isValid());
        QDir::setCurrent(dir_().path());
    }

    void libraryTextsIgnoreTheUserLocale() {
        // This program runs under LC_ALL=C.UTF-8 (see its CMake test entry);
        // the application object keeps the C library's time and number texts
        // in the C locale, as ledgrix-run has them.
        QCOMPARE(QByteArray(std::setlocale(LC_TIME, nullptr)), QByteArray("C"));
        QCOMPARE(QByteArray(std::setlocale(LC_NUMERIC, nullptr)), QByteArray("C"));
    }

    void captionControlsAndDefaultButton() {
        LedgrixDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Tessaro v 1.0"));
        QVERIFY(!dlg.windowIcon().isNull());
        QVERIFY(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());  // no sizing border

        const struct {
            int id;
            const char* kind;
            const char* text;
        } controls[] = {
            {1, "QPushButton", "Finished"},        {2, "QPushButton", "Cancel"},
            {1000, "QPushButton", "SQL Statements"}, {1001, "QLineEdit", ""},
            {1008, "QPushButton", "Report File"},  {1009, "QLineEdit", ""},
            {1010, "QPushButton", "Process"},      {1003, "QPlainTextEdit", ""},
            {1013, "QPushButton", "DataBase"},     {1007, "QPlainTextEdit", ""},
            {1014, "QLineEdit", ""},               {1017, "QLineEdit", ""},
        };
        for (const auto& c : controls) {
            QWidget* w = dlg.control(c.id);
            QVERIFY2(w, qPrintable(QString::number(c.id)));
            QCOMPARE(w->metaObject()->className(), c.kind);
            QCOMPARE(w->objectName(), QStringLiteral("control%1").arg(c.id));
            if (auto* b = qobject_cast<QPushButton*>(w)) QCOMPARE(b->text(), QString::fromLatin1(c.text));
        }
        QVERIFY(static_cast<QPushButton*>(dlg.control(1))->isDefault());
        for (int id : {2, 1000, 1008, 1010, 1013})
            QVERIFY(!static_cast<QPushButton*>(dlg.control(id))->isDefault());
        auto* results = static_cast<QPlainTextEdit*>(dlg.control(1003));
        QVERIFY(results->isReadOnly());
        QCOMPARE(results->lineWrapMode(), QPlainTextEdit::NoWrap);
        auto* sql = static_cast<QPlainTextEdit*>(dlg.control(1007));
        QVERIFY(!sql->isReadOnly());
        QCOMPARE(sql->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(dlg.findChild<QLabel*>(QStringLiteral("statusLabel"))->text(), QStringLiteral("Status"));
        QVERIFY(dlg.findChild<QLabel*>(QStringLiteral("makerText"))->frameShadow() == QFrame::Sunken);
    }

    void layoutFollowsTheTemplateInDialogUnits() {
        LedgrixDlg dlg;
        // The font is Arial or its metric twin.
        const QString family = QFontInfo(dlg.font()).family();
        QVERIFY2(family == QStringLiteral("Liberation Sans") || family == QStringLiteral("Arial"),
                 qPrintable(family));
        QCOMPARE(QFontInfo(dlg.font()).pointSize(), 9);
        const DialogBaseUnits du = dlg.baseUnits();
        QVERIFY2(du.x >= 5 && du.x <= 8 && du.y >= 12 && du.y <= 17,
                 qPrintable(QStringLiteral("%1 x %2").arg(du.x).arg(du.y)));
        auto px = [&](double x, int base, int per) { return int(std::floor(x * base / per + 0.5)); };
        QCOMPARE(dlg.width(), px(339, du.x, 4));
        QCOMPARE(dlg.height(), px(271, du.y, 8));
        const struct {
            int id, x, y, w, h;
        } template_[] = {
            {1, 286, 245, 39, 15},  {2, 247, 244, 36, 15},   {1000, 23, 13, 68, 16}, {1001, 98, 13, 220, 15},
            {1008, 23, 34, 68, 15}, {1009, 98, 34, 220, 16}, {1010, 203, 244, 39, 15}, {1003, 20, 159, 302, 80},
            {1013, 23, 61, 68, 15}, {1007, 97, 82, 221, 72}, {1014, 98, 61, 221, 16}, {1017, 47, 245, 61, 15},
        };
        for (const auto& t : template_) {
            const QRect expected(px(t.x, du.x, 4), px(t.y, du.y, 8), px(t.w, du.x, 4), px(t.h, du.y, 8));
            QCOMPARE(dlg.control(t.id)->geometry(), expected);
            QVERIFY(dlg.rect().contains(expected));
        }
    }

    void tabOrderFollowsTheTemplate() {
        LedgrixDlg dlg;
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QCOMPARE(QApplication::focusWidget(), dlg.control(1));  // the first tab stop
        const int order[] = {2, 1000, 1008, 1009, 1010, 1003, 1013, 1007, 1014, 1017, 1};  // 1001 is skipped
        for (int id : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("control%1").arg(id));
        }
    }

    void enterFinishesOutsideTheSqlTextAndEscapeCancels() {
        {
            LedgrixDlg dlg;
            dlg.show();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            auto* sql = static_cast<QPlainTextEdit*>(dlg.control(1007));
            sql->setFocus();
            QTest::keyClicks(sql, QStringLiteral("SELECT 1;"));
            QTest::keyClick(sql, Qt::Key_Return);
            QTest::keyClicks(sql, QStringLiteral("SELECT 2;"));
            QVERIFY(dlg.isVisible());
            QCOMPARE(sql->toPlainText(), QStringLiteral("SELECT 1;\nSELECT 2;"));

            auto* report = static_cast<QLineEdit*>(dlg.control(1009));
            report->setFocus();
            QTest::keyClicks(report, QStringLiteral("out.tab"));
            QTest::keyClick(report, Qt::Key_Return);
            QVERIFY(!dlg.isVisible());
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            // "Finished" fills the fields from the controls.
            QCOMPARE(dlg.workflow().reportName(), std::string("out.tab"));
            QCOMPARE(dlg.workflow().sqlText(), std::string("SELECT 1;\r\nSELECT 2;"));
        }
        {
            LedgrixDlg dlg;
            dlg.show();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            auto* results = dlg.control(1003);
            results->setFocus();
            QTest::keyClick(results, Qt::Key_Return);  // read-only box: Enter is "Finished"
            QVERIFY(!dlg.isVisible());
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
        }
        {
            LedgrixDlg dlg;
            dlg.show();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            static_cast<QLineEdit*>(dlg.control(1009))->setText(QStringLiteral("typed.tab"));
            QTest::keyClick(dlg.control(1009), Qt::Key_Escape);
            QVERIFY(!dlg.isVisible());
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
            QCOMPARE(dlg.workflow().reportName(), std::string());  // fields untouched
        }
    }

    void processRunsOnARealDatabase() {
        const QString db = dir_().filePath(QStringLiteral("ledger.db"));
        const QString report = dir_().filePath(QStringLiteral("report.tab"));
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTest::keyClicks(dlg.control(1009), report);
        QTest::keyClicks(dlg.control(1014), db);
        static_cast<QPlainTextEdit*>(dlg.control(1007))
            ->setPlainText(QStringLiteral(
                "CREATE TABLE journal(line INTEGER, amount REAL);\n"
                "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 120)\n"
                "INSERT INTO journal SELECT n, n * 1.5 FROM c;\n"
                "SELECT line, amount FROM journal ORDER BY line;"));
        QTest::mouseClick(dlg.control(1010), Qt::LeftButton);
        QCOMPARE(static_cast<QLineEdit*>(dlg.control(1017))->text(), QStringLiteral("OK"));
        QStringList expected{QStringLiteral("line\tamount")};
        for (int n = 1; n <= 50; ++n)
            expected << QStringLiteral("%1\t%2").arg(n).arg(QString::number(n * 1.5, 'g', 15));
        expected << QString();  // the last line's CR LF ends it
        QCOMPARE(plainText(dlg.control(1003)).split(QLatin1Char('\n')), expected);
        QVERIFY(QFileInfo::exists(dir_().filePath(QStringLiteral("test.log"))));
        QVERIFY(QApplication::overrideCursor() == nullptr);  // busy cursor off again
        QVERIFY(dlg.isVisible());
    }

    void refusedRunShowsAMessageBox() {
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTest::keyClicks(dlg.control(1009), QStringLiteral("x"));  // too short
        bool seen = false;
        QString text, caption;
        QMessageBox::Icon icon = QMessageBox::Warning;
        int buttons = 0;
        whenShown<QMessageBox>(
            [&](QMessageBox* box) {
                text = box->text();
                caption = box->windowTitle();
                icon = box->icon();
                buttons = int(box->buttons().size());
                QTest::keyClick(box, Qt::Key_Return);
            },
            &seen);
        QTest::mouseClick(dlg.control(1010), Qt::LeftButton);
        QVERIFY(seen);
        QCOMPARE(text, QStringLiteral("Missing specification for report name"));
        QCOMPARE(caption, QCoreApplication::applicationName());
        QCOMPARE(caption, QStringLiteral("app_dialog_test"));  // the executable's base name
        QCOMPARE(icon, QMessageBox::NoIcon);
        QCOMPARE(buttons, 1);
        QCOMPARE(static_cast<QLineEdit*>(dlg.control(1017))->text(), QString());
        QVERIFY(!QFileInfo::exists(dir_().filePath(QStringLiteral("test.log"))));  // nothing ran
        QVERIFY(dlg.isVisible());
    }

    void ctrlSSavesOrSaysWhyNot() {
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        bool seen = false;
        QString text;
        whenShown<QMessageBox>(
            [&](QMessageBox* box) {
                text = box->text();
                box->accept();
            },
            &seen);
        QTest::keyClick(dlg.control(1007), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(seen);
        QCOMPARE(text, QStringLiteral("Can't open SQLFile for output"));
        QCOMPARE(plainText(dlg.control(1007)), QString());  // Ctrl+S typed nothing
    }

    void aboutBoxFromTheContextMenu() {
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        static_cast<QLineEdit*>(dlg.control(1017))->setText(QStringLiteral("kept"));
        bool menuSeen = false, aboutSeen = false;
        QStringList entries;
        QString caption, version;
        QStringList aboutButtons;  // text, then "default" for the default button
        QPixmap iconPixmap;
        whenShown<QMenu>(
            [&](QMenu* menu) {
                for (QAction* a : menu->actions())
                    entries << (a->isSeparator() ? QStringLiteral("-") : a->text() + QLatin1Char('|') +
                                                                          a->shortcut().toString());
                whenShown<AboutDlg>(
                    [&](AboutDlg* about) {
                        caption = about->windowTitle();
                        version = about->findChild<QLabel*>(QStringLiteral("versionText"))->text();
                        for (QPushButton* b : about->findChildren<QPushButton*>())
                            aboutButtons << b->text() + (b->isDefault() ? QStringLiteral(" default") : QString());
                        iconPixmap = about->findChild<QLabel*>(QStringLiteral("aboutIcon"))->pixmap();
                        QTest::keyClick(about, Qt::Key_Escape);
                    },
                    &aboutSeen);
                menu->setActiveAction(menu->actions().last());
                QTest::keyClick(menu, Qt::Key_Return);
            },
            &menuSeen);
        const QPoint where = dlg.rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, where, dlg.mapToGlobal(where));
        QApplication::sendEvent(&dlg, &event);
        QTRY_VERIFY(aboutSeen);
        QVERIFY(menuSeen);
        QCOMPARE(entries, (QStringList{QStringLiteral("&Save SQL Statements|Ctrl+S"), QStringLiteral("-"),
                                       QStringLiteral("&About Ledgrix...|F1")}));
        QCOMPARE(caption, QStringLiteral("About Ledgrix"));
        QCOMPARE(version, QStringLiteral("Ledgrix Version 1.0"));
        QCOMPARE(aboutButtons, QStringList{QStringLiteral("OK default")});
        QVERIFY(!iconPixmap.isNull());
        // Back to the unchanged main dialog.
        QVERIFY(dlg.isVisible());
        QCOMPARE(static_cast<QLineEdit*>(dlg.control(1017))->text(), QStringLiteral("kept"));
    }

    void f1ShowsTheAboutBox() {
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        bool seen = false;
        whenShown<AboutDlg>([](AboutDlg* about) { about->findChild<QPushButton*>()->click(); }, &seen);
        QTest::keyClick(dlg.control(1009), Qt::Key_F1);
        QVERIFY(seen);
        QVERIFY(dlg.isVisible());
    }

    void fileChoosersUseRealPatterns() {
        const struct {
            FileChooser chooser;
            QStringList filters;
            QFileDialog::AcceptMode mode;
            QFileDialog::FileMode fileMode;
            QString suffix;
            bool confirm;
        } cases[] = {
            {sqlFileChooser(), {QStringLiteral("SQL Files (*.sql)")}, QFileDialog::AcceptOpen,
             QFileDialog::ExistingFile, QStringLiteral("sql"), false},
            {reportFileChooser(),
             {QStringLiteral("Tab Separated Files (*.tab)"), QStringLiteral("Log Files (*.log)")},
             QFileDialog::AcceptSave, QFileDialog::AnyFile, QStringLiteral("tab"), true},
            // QFileDialog collapses runs of blanks in the texts it shows.
            {databaseFileChooser(), {QStringLiteral("SQLite Datbase Files (*.db)")}, QFileDialog::AcceptOpen,
             QFileDialog::ExistingFile, QStringLiteral("db"), false},
        };
        for (const auto& c : cases) {
            QFileDialog dialog;
            QtWindowLayer::setUpFileDialog(dialog, c.chooser);
            QCOMPARE(dialog.nameFilters(), c.filters);
            QCOMPARE(dialog.acceptMode(), c.mode);
            QCOMPARE(dialog.fileMode(), c.fileMode);
            QCOMPARE(dialog.defaultSuffix(), c.suffix);
            QCOMPARE(!dialog.testOption(QFileDialog::DontConfirmOverwrite), c.confirm);
        }
    }

    void versionOption() {
        QProcess program;
        program.start(QStringLiteral(LEDGRIX_PROGRAM), {QStringLiteral("--version")});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), QStringLiteral("ledgrix 1.0.0.1\n"));
    }

private:
    QTemporaryDir& dir_() { return *dirHolder_; }
    std::unique_ptr<QTemporaryDir> dirHolder_;
};

// The application object of the program itself, not a plain QApplication.
int main(int argc, char** argv) {
    ledgrix::LedgrixApp app(argc, argv);
    DialogTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "app_dialog_test.moc"
