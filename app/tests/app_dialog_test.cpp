// The real dialog under Qt (offscreen platform): caption, controls, size and
// tab order, keys, full runs on a database file (the grid, a long run that
// keeps the event loop turning and is stopped, a failed run's message,
// closing during a run), a refused run with its message box, the context
// menu with the About box, and --version. Waits are on signals or
// conditions, with time limits.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QChart>
#include <QScatterSeries>
#include <QDate>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QImage>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <clocale>
#include <functional>
#include <memory>

#include "app/ledgrix.h"
#include "app/report_chart.h"
#include "app/ledgrixDlg.h"
#include "app/qt_window_layer.h"
#include "app/report_grid.h"
#include "app/report_reader.h"

using namespace ledgrix;

namespace {

// Runs `handle` on the first top-level widget of type T that becomes the
// active modal (or popup) widget, polling while a modal loop runs.
template <typename T>
void whenShown(std::function<void(T*)> handle, bool* seen) {
    // The timer is made on the heap with no parent because it must keep polling after whenShown
    // returns, usually while a later call in the test sits in a modal loop. Both ways out of the
    // timeout slot, a match or ten seconds passing, stop it and schedule it for deletion, so one
    // call handles at most one window.
    auto* timer = new QTimer;
    // Held in a shared_ptr so the lambda's copy and this frame share one running clock. The lambda
    // outlives this function, so a local captured by reference would dangle.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    // Every 20 ms the slot looks for the window. It fires from inside whatever event loop is
    // turning, including the nested loop of a dialog's exec or a menu's popup, which is how the
    // handler reaches a window that blocks the test's own call.
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, handle, seen, started] {
        // A QMenu shown as a popup is the active popup widget, not a modal one, so popups are
        // checked first. Only when the popup is not a T does the active modal widget get its turn.
        QWidget* w = QApplication::activePopupWidget();
        if (!qobject_cast<T*>(w)) w = QApplication::activeModalWidget();
        if (T* t = qobject_cast<T*>(w)) {
            // Stopping before calling handle matters. The handler may open another modal window or
            // register another whenShown, and a still-running timer could fire inside that nested
            // loop and hand the same window to the handler twice.
            timer->stop();
            timer->deleteLater();
            *seen = true;
            // *seen is set just before, so a caller whose action returns only after the window
            // closes can check the flag at once. The handler may register a further whenShown for
            // a window the current one opens, as the menu and close tests do.
            handle(t);
        } else if (started->elapsed() > 10000) {
            // After ten seconds with no matching window, closing the active modal window lets the
            // blocked call in the test return. The test then fails on its seen flag instead of
            // hanging.
            timer->stop();
            timer->deleteLater();
            // Nothing came: close whatever modal window blocks the test.
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        }
    });
    timer->start();
}

// The cast is unchecked. Callers pass only controls 1007 and 1018, which
// captionControlsAndDefaultButton checks to be QPlainTextEdit.
QString plainText(QWidget* w) { return static_cast<QPlainTextEdit*>(w)->toPlainText(); }

}  // namespace

// QtTest runs each private slot as a test in declaration order and calls init before each one.
// Every window is built inside a slot, so no window survives from one test into the next.
class DialogTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // A fresh directory per test; runs write test.log and test.err here.
        QDir::setCurrent(QDir::tempPath());
        // Resetting the holder deletes the previous test's directory, and changing to the system
        // temp folder first keeps the process out of a directory being removed. Each QTemporaryDir
        // gets a fresh unique name, so a test never sees another's test.log or report.
        dirHolder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dirHolder_->isValid());
        QDir::setCurrent(dir_().path());
        // Every test starts without remembered paths.
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ledgrix"), QStringLiteral("ledgrix"))
            .clear();
    }

    void pathsAndWindowSizeAreRememberedForTheNextWindow() {
        // The SQL file is written before the window opens so that Enter in field 1001 can load it.
        // The loaded text and the recent-file list are then checked in the second window.
        const QString sqlFile = dir_().filePath(QStringLiteral("q.sql"));
        QFile out(sqlFile);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("SELECT 1;\n");
        out.close();
        QSize size;
        {
            LedgrixDlg dlg;
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            static_cast<QLineEdit*>(dlg.control(1009))->setText(dir_().filePath(QStringLiteral("r.tab")));
            static_cast<QLineEdit*>(dlg.control(1014))->setText(dir_().filePath(QStringLiteral("d.db")));
            auto* field = static_cast<QLineEdit*>(dlg.control(1001));
            field->setText(sqlFile);
            field->setFocus();
            QTest::keyClick(field, Qt::Key_Return);  // loads it
            // Adding 120 by 80 makes the kept size differ from the size a window opens at without
            // settings, so the comparison in the second window passes only if the size was stored.
            // QTRY_COMPARE waits because a shown window's resize goes through the window system.
            size = dlg.templateSize() + QSize(120, 80);
            dlg.resize(size);
            QTRY_COMPARE(dlg.size(), size);
            dlg.control(2)->setFocus();
            QTest::keyClick(dlg.control(2), Qt::Key_Return);  // "Cancel" closes
            QVERIFY(!dlg.isVisible());
        }
        // The block's end destroyed the first window before this one is built, so everything
        // checked below comes from stored settings, not from a live object. This window is never
        // shown; its size and texts are what it restored at construction.
        LedgrixDlg next;
        QCOMPARE(next.size(), size);
        QCOMPARE(static_cast<QLineEdit*>(next.control(1009))->text(), dir_().filePath(QStringLiteral("r.tab")));
        QCOMPARE(static_cast<QLineEdit*>(next.control(1014))->text(), dir_().filePath(QStringLiteral("d.db")));
        QCOMPARE(static_cast<QLineEdit*>(next.control(1001))->text(), sqlFile);
        QCOMPARE(plainText(next.control(1007)), QStringLiteral("SELECT 1;\n"));
        // Exactly one entry is expected: the file loaded with Enter, stored as the full path typed
        // into the field.
        QCOMPARE(next.workflow().recentSqlFiles(), std::vector<std::string>{sqlFile.toStdString()});
        // The settings went to this test's own place.
        QVERIFY(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ledgrix"),
                          QStringLiteral("ledgrix"))
                    .fileName()
                    .startsWith(QDir::tempPath()));
    }

    void theMessageLineShowsALongMessageWhole() {
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* line = static_cast<QPlainTextEdit*>(dlg.control(1018));
        // The height is taken while the line holds its initial text, so it serves as the one-line
        // height the last check expects the line to shrink back to.
        const int oneLine = line->height();
        QString message = QStringLiteral("Error: no such table: journal; Database: ");
        // Four copies of the folder path make the message far wider than the template-sized
        // window, so it has to wrap.
        message += QStringLiteral("/a/very/long/folder/name/that/goes/on").repeated(4) + QStringLiteral("/x.db");
        dlg.layer().setControlText(1018, message.toStdString());
        QCOMPARE(line->toPlainText(), message);  // whole, not cut
        QVERIFY2(line->height() > oneLine, qPrintable(QStringLiteral("%1 %2").arg(line->height()).arg(oneLine)));
        // A QPlainTextEdit's document measures its height in lines, not pixels, so 2 or more means
        // the text wrapped onto at least two lines.
        QVERIFY(line->document()->size().height() >= 2);  // wrapped
        QVERIFY(line->textInteractionFlags() & Qt::TextSelectableByMouse);
        line->selectAll();
        line->copy();
        QCOMPARE(QApplication::clipboard()->text(), message);
        dlg.layer().setControlText(1018, "short");
        QCOMPARE(line->height(), oneLine);
    }

    void libraryTextsIgnoreTheUserLocale() {
        // This program runs under LC_ALL=C.UTF-8 (see its CMake test entry);
        // the application object keeps the C library's time and number texts
        // in the C locale, as ledgrix-run has them.
        QCOMPARE(QByteArray(std::setlocale(LC_TIME, nullptr)), QByteArray("C"));
        // setlocale with a null name only queries the category and changes nothing. An exact "C"
        // rules out "C.UTF-8", the locale LC_ALL names.
        QCOMPARE(QByteArray(std::setlocale(LC_NUMERIC, nullptr)), QByteArray("C"));
    }

    void captionControlsAndDefaultButton() {
        LedgrixDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Tessaro v 1.0"));
        QVERIFY(!dlg.windowIcon().isNull());
        QVERIFY(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);

        // Each row gives an id, the exact class name its meta-object reports, and for buttons the
        // caption with '&' before the access-key letter. The text of non-button rows is never
        // compared.
        const struct {
            int id;
            const char* kind;
            const char* text;  // as shown; '&' marks the access key
        } controls[] = {
            {1, "QPushButton", "&Finished"},          {2, "QPushButton", "&Cancel"},
            {1000, "QPushButton", "&SQL Statements"}, {1001, "QLineEdit", ""},
            {1008, "QPushButton", "&Report File"},    {1009, "QLineEdit", ""},
            {1010, "QPushButton", "&Process"},        {1003, "ledgrix::ReportGrid", ""},
            {1013, "QPushButton", "&DataBase"},       {1007, "QPlainTextEdit", ""},
            {1014, "QLineEdit", ""},                  {1017, "QLineEdit", ""},
            {1018, "QPlainTextEdit", ""},
        };
        for (const auto& c : controls) {
            QWidget* w = dlg.control(c.id);
            QVERIFY2(w, qPrintable(QString::number(c.id)));
            // className of a class declared in a namespace includes the namespace, hence
            // "ledgrix::ReportGrid" for the grid.
            QCOMPARE(w->metaObject()->className(), c.kind);
            // Every control's object name is "control" plus its id. tabOrderFollowsTheTemplate
            // relies on this to identify the focus widget.
            QCOMPARE(w->objectName(), QStringLiteral("control%1").arg(c.id));
            if (auto* b = qobject_cast<QPushButton*>(w)) QCOMPARE(b->text(), QString::fromLatin1(c.text));
        }
        // Only control 1 is the default button; the loop below checks that the other five push
        // buttons are not.
        QVERIFY(static_cast<QPushButton*>(dlg.control(1))->isDefault());
        for (int id : {2, 1000, 1008, 1010, 1013})
            QVERIFY(!static_cast<QPushButton*>(dlg.control(id))->isDefault());
        QVERIFY(static_cast<QPlainTextEdit*>(dlg.control(1018))->isReadOnly());
        auto* sql = static_cast<QPlainTextEdit*>(dlg.control(1007));
        QVERIFY(!sql->isReadOnly());
        QCOMPARE(sql->lineWrapMode(), QPlainTextEdit::NoWrap);
        // fixedPitch and family come from QFontInfo, the font actually resolved, not the one
        // requested.
        QVERIFY(QFontInfo(sql->font()).fixedPitch());
        // The family asked for by name, not whatever "monospace" gives.
        QCOMPARE(QFontInfo(sql->font()).family(), QStringLiteral("Liberation Mono"));
        QCOMPARE(dlg.findChild<QLabel*>(QStringLiteral("statusLabel"))->text(), QStringLiteral("Status"));
        QVERIFY(dlg.findChild<QLabel*>(QStringLiteral("makerText"))->frameShadow() == QFrame::Sunken);
    }

    void opensAtTheTemplateSizeAndGrowsTheSqlTextAndTheGrid() {
        LedgrixDlg dlg;
        // The font is Arial or its metric twin.
        const QString family = QFontInfo(dlg.font()).family();
        QVERIFY2(family == QStringLiteral("Liberation Sans") || family == QStringLiteral("Arial"),
                 qPrintable(family));
        QCOMPARE(QFontInfo(dlg.font()).pointSize(), 9);
        const DialogBaseUnits du = dlg.baseUnits();
        // The base units must fall in these ranges. The template size below is computed from them,
        // so a font far from these metrics fails here first rather than in the size comparison.
        QVERIFY2(du.x >= 5 && du.x <= 8 && du.y >= 12 && du.y <= 17,
                 qPrintable(QStringLiteral("%1 x %2").arg(du.x).arg(du.y)));
        // Turns template units into pixels, rounding to nearest: x times base over per, plus a
        // half, floored. With 6 for du.x the width is floor(339 * 6 / 4 + 0.5) = floor(509.0) =
        // 509. With 14 for du.y the height is floor(271 * 14 / 8 + 0.5) = floor(474.75) = 474.
        auto px = [&](double x, int base, int per) { return int(std::floor(x * base / per + 0.5)); };
        const QSize templateSize(px(339, du.x, 4), px(271, du.y, 8));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // The window opens at exactly the template size, which is also its minimum.
        QCOMPARE(dlg.size(), templateSize);
        QCOMPARE(dlg.minimumSize(), templateSize);
        QVERIFY(dlg.maximumSize().width() > templateSize.width());  // a sizing border

        // Every control inside the window, the rows in template order.
        auto placed = [&](QWidget* w) { return QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size()); };
        // placed() gives a control's rectangle in the dialog's coordinates, since mapTo follows
        // the parents up to the dialog. Each listed control must lie wholly inside the window.
        for (int id : {1, 2, 1000, 1001, 1003, 1007, 1008, 1009, 1010, 1013, 1014, 1017, 1018})
            QVERIFY2(dlg.rect().contains(placed(dlg.control(id))), qPrintable(QString::number(id)));
        // No two controls overlap (the maker's label included), and the
        // manifest's check box shows its whole text.
        QList<QWidget*> controls = {dlg.findChild<QLabel*>(QStringLiteral("makerText"))};
        // This list adds control 1019 and the maker's label to the ones above. Each pair is
        // compared once, with j starting after i, and a failing pair is reported by both object
        // names.
        for (int id : {1, 2, 1000, 1001, 1003, 1007, 1008, 1009, 1010, 1013, 1014, 1017, 1018, 1019})
            controls.append(dlg.control(id));
        for (qsizetype i = 0; i < controls.size(); ++i) {
            QVERIFY(controls[i] != nullptr);
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                QVERIFY2(!placed(controls[i]).intersects(placed(controls[j])),
                         qPrintable(controls[i]->objectName() + QStringLiteral(" / ") + controls[j]->objectName()));
        }
        // The check box must be at least its size-hint width, the width that shows its whole text.
        QVERIFY(dlg.control(1019)->width() >= dlg.control(1019)->sizeHint().width());
        auto top = [&](int id) { return placed(dlg.control(id)).top(); };
        // The tops fix the vertical order of the rows. Control 1010 shares its row with control
        // 1017.
        QVERIFY(top(1000) < top(1008) && top(1008) < top(1013) && top(1013) < top(1007) && top(1007) < top(1003));
        QVERIFY(top(1003) < top(1017) && top(1017) < top(1018));
        QCOMPARE(top(1010), top(1017));
        // No report: no "showing" line, and no empty band for it above the
        // status row (the row spacing only, the status field being the
        // row's tallest item or centred in it).
        QVERIFY(!dlg.rowCountLine()->isVisible());
        // QRect::bottom is top + height - 1, hence the extra 1; gap counts the pixels strictly
        // between the views' last row and the button's first. With the row-count line hidden this
        // is the layout's spacing, and 4 pixels of slack allow for centring within the status row.
        const int gap = placed(dlg.control(1010)).top() - placed(dlg.views()).bottom() - 1;
        QVERIFY2(gap <= dlg.layout()->spacing() + 4, qPrintable(QString::number(gap)));

        const QSize sqlBefore = dlg.control(1007)->size(), gridBefore = dlg.control(1003)->size();
        dlg.resize(templateSize + QSize(300, 240));
        QTRY_COMPARE(dlg.size(), templateSize + QSize(300, 240));
        const QSize sqlAfter = dlg.control(1007)->size(), gridAfter = dlg.control(1003)->size();
        QVERIFY(sqlAfter.width() >= sqlBefore.width() + 300 && gridAfter.width() >= gridBefore.width() + 300);
        QVERIFY(sqlAfter.height() > sqlBefore.height() + 50 && gridAfter.height() > gridBefore.height() + 50);
        // The 240 extra pixels of height go entirely to the SQL text and the grid, each getting
        // more than 50. Both also get at least all 300 extra pixels of width.
        QCOMPARE(sqlAfter.height() - sqlBefore.height() + gridAfter.height() - gridBefore.height(), 240);
        for (int id : {1, 2, 1010, 1017, 1018}) QVERIFY(dlg.rect().contains(placed(dlg.control(id))));
        // A resize below the minimum is clamped, so the window ends at the template size again.
        dlg.resize(100, 100);  // no smaller than the template
        QTRY_COMPARE(dlg.size(), templateSize);
    }

    void tabOrderFollowsTheTemplate() {
        LedgrixDlg dlg;
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // After activation, control 1 has the focus. Each Tab below moves from whatever has the
        // focus, and after the message line the order wraps back to control 1.
        QCOMPARE(QApplication::focusWidget(), dlg.control(1));  // the first tab stop
        // 1001 is skipped; the message line comes last.
        const int order[] = {2, 1000, 1008, 1009, 1010, 1003, 1013, 1007, 1014, 1017, 1018, 1};
        for (int id : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("control%1").arg(id));
        }
    }

    void enterMovesOnInFieldsPressesButtonsAndFinishesElsewhere() {
        {
            LedgrixDlg dlg;
            dlg.show();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            auto* sql = static_cast<QPlainTextEdit*>(dlg.control(1007));
            sql->setFocus();
            // Return in the multi-line SQL text inserts a line break rather than pressing the
            // default button, as the text compared below shows.
            QTest::keyClicks(sql, QStringLiteral("SELECT 1;"));
            QTest::keyClick(sql, Qt::Key_Return);
            QTest::keyClicks(sql, QStringLiteral("SELECT 2;"));
            QVERIFY(dlg.isVisible());
            QCOMPARE(sql->toPlainText(), QStringLiteral("SELECT 1;\nSELECT 2;"));

            // Enter in a single-line field moves the focus on; the window stays.
            auto* report = static_cast<QLineEdit*>(dlg.control(1009));
            report->setFocus();
            QTest::keyClicks(report, QStringLiteral("out.tab"));
            QTest::keyClick(report, Qt::Key_Return);
            QVERIFY(dlg.isVisible());
            // Return in field 1009 moves the focus to control 1010, the next tab stop in the order
            // tabOrderFollowsTheTemplate checks. Key_Enter, the keypad key, in field 1014 also
            // leaves the window open.
            QCOMPARE(QApplication::focusWidget(), dlg.control(1010));
            QTest::keyClick(dlg.control(1014), Qt::Key_Enter);
            QVERIFY(dlg.isVisible());

            // Enter in the grid, the chart or the message line does nothing.
            for (QWidget* w : {dlg.control(1003), dlg.control(1018)}) {
                // Both keys are tried because Return and the keypad Enter arrive as different key
                // codes.
                w->setFocus();
                QTest::keyClick(w, Qt::Key_Return);
                QTest::keyClick(w, Qt::Key_Enter);
                QVERIFY(dlg.isVisible());
            }
            // The chart is another page of the views widget. Switching back to index 0 afterwards
            // leaves the grid current for the rest of the test.
            dlg.views()->setCurrentWidget(dlg.reportChart());
            dlg.reportChart()->setFocus();
            QTest::keyClick(dlg.reportChart(), Qt::Key_Return);
            QVERIFY(dlg.isVisible());
            dlg.views()->setCurrentIndex(0);

            // Enter on "Finished": the changed SQL text is offered for saving
            // first; Discard closes.
            bool asked = false;
            // whenShown is registered before the key press because the question is modal. keyClick
            // returns only after the box has been answered, which the polling timer does from
            // inside the box's loop.
            QString question;
            whenShown<QMessageBox>(
                [&](QMessageBox* box) {
                    question = box->text();
                    box->button(QMessageBox::Discard)->click();
                },
                &asked);
            dlg.control(1)->setFocus();
            QTest::keyClick(dlg.control(1), Qt::Key_Return);
            QVERIFY(asked);
            QCOMPARE(question, QString::fromLatin1(kUnsavedSqlQuestion));
            QVERIFY(!dlg.isVisible());
            // Choosing Discard still finishes with Accepted: declining to save does not cancel the
            // finish.
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            // "Finished" fills the fields from the controls.
            QCOMPARE(dlg.workflow().reportName(), std::string("out.tab"));
            // The editor's line break comes back from the workflow as CR LF.
            QCOMPARE(dlg.workflow().sqlText(), std::string("SELECT 1;\r\nSELECT 2;"));
        }
        {
            // Enter on a focused button that is not the default presses that button, not the
            // default one.
            LedgrixDlg dlg;  // Enter on a focused button presses it
            dlg.show();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            dlg.control(2)->setFocus();
            QTest::keyClick(dlg.control(2), Qt::Key_Return);
            QVERIFY(!dlg.isVisible());
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
        }
        {
            // Settings are cleared only in init, so what the first window's Finished stored still
            // holds for this third window of the same test.
            LedgrixDlg dlg;
            dlg.show();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            // setText changes the field without key events, and Escape then rejects the window.
            // The check below shows that a rejected window does not copy field texts into the
            // workflow, so the report name is still "out.tab".
            static_cast<QLineEdit*>(dlg.control(1009))->setText(QStringLiteral("typed.tab"));
            QTest::keyClick(dlg.control(1009), Qt::Key_Escape);
            QVERIFY(!dlg.isVisible());
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
            // Fields untouched: the report name remembered from the first window.
            QCOMPARE(dlg.workflow().reportName(), std::string("out.tab"));
        }
    }

    void enterInTheSqlFileFieldLoadsTheTypedFile() {
        const QString file = dir_().filePath(QStringLiteral("typed.sql"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("SELECT 1;\nSELECT 2;\n");
        out.close();
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        auto* field = static_cast<QLineEdit*>(dlg.control(1001));
        field->setFocus();
        QTest::keyClicks(field, file);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(dlg.isVisible());
        QCOMPARE(plainText(dlg.control(1007)), QStringLiteral("SELECT 1;\nSELECT 2;\n"));
        // Loading a file resets the changed flag, so a later finish or close would not offer to
        // save text just read from disk.
        QVERIFY(!dlg.workflow().sqlTextChanged());
    }

    void theManifestSettingIsRememberedAndMakesRunsWriteTheManifest() {
        const QString db = dir_().filePath(QStringLiteral("ledger.db"));
        const QString report = dir_().filePath(QStringLiteral("report.tab"));
        const QString manifestPath = report + QStringLiteral(".manifest.json");
        {
            LedgrixDlg dlg;
            dlg.show();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            // qobject_cast yields null if control 1019 is not a QCheckBox, so the next check
            // catches a wrong type before it is dereferenced.
            auto* box = qobject_cast<QCheckBox*>(dlg.control(1019));
            QVERIFY(box != nullptr);
            QVERIFY(!box->isChecked());  // off until the user asks
            // Its access key checks it.
            QTest::keyClick(&dlg, Qt::Key_M, Qt::AltModifier);
            QTRY_VERIFY(box->isChecked());  // the click is animated
            QTest::keyClicks(dlg.control(1009), report);
            QTest::keyClicks(dlg.control(1014), db);
            static_cast<QPlainTextEdit*>(dlg.control(1007))
                ->setPlainText(QStringLiteral("CREATE TABLE t(x);\nINSERT INTO t VALUES (1), (2);\nSELECT x FROM t;"));
            QSignalSpy finished(&dlg, &LedgrixDlg::runFinished);
            bool asked = false;
            // Only the creation question is expected, because ledger.db does not yet exist in this
            // fresh directory; Yes lets the run create it.
            whenShown<QMessageBox>([](QMessageBox* question) { question->button(QMessageBox::Yes)->click(); },
                                   &asked);
            QTest::mouseClick(dlg.control(1010), Qt::LeftButton);
            // The run ends asynchronously, so the spy waits up to 30 seconds for runFinished. By
            // then the question has been answered.
            QVERIFY(finished.wait(30000));
            QVERIFY(asked);  // "Create new database ...?"
            QCOMPARE(static_cast<QLineEdit*>(dlg.control(1017))->text(), QStringLiteral("OK"));
            // The manifest line is the last line of the message, after the run's summary. It gives
            // the full path: the report path plus ".manifest.json".
            QVERIFY2(plainText(dlg.control(1018)).endsWith(QStringLiteral("\nManifest written to ") + manifestPath),
                     qPrintable(plainText(dlg.control(1018))));

            // The manifest: the window's run, its files hashed as they are.
            QFile file(manifestPath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
            QCOMPARE(manifest.value(QStringLiteral("tool")).toString(), QStringLiteral("ledgrix"));
            QCOMPARE(manifest.value(QStringLiteral("status")).toString(), QStringLiteral("OK"));
            // value() on a missing key gives Undefined, which is not null. The key must therefore
            // be present and hold JSON null.
            QVERIFY(manifest.value(QStringLiteral("exit_status")).isNull());
            const QJsonArray statements = manifest.value(QStringLiteral("statements")).toArray();
            // There is one entry per statement in the SQL text, in order. The third, the SELECT,
            // reports the two rows inserted before it.
            QCOMPARE(statements.size(), 3);
            QCOMPARE(statements.at(2).toObject().value(QStringLiteral("rows")).toInt(), 2);
            bool reportListed = false;
            // Only the entry with role "report" is checked. Its sha256 must equal the hex SHA-256
            // of the report's bytes as they are on disk now, and its size their count;
            // reportListed proves such an entry exists.
            for (const QJsonValue entry : manifest.value(QStringLiteral("files")).toArray()) {
                const QJsonObject f = entry.toObject();
                if (f.value(QStringLiteral("role")).toString() != QStringLiteral("report")) continue;
                QFile reportFile(report);
                QVERIFY(reportFile.open(QIODevice::ReadOnly));
                const QByteArray bytes = reportFile.readAll();
                QCOMPARE(f.value(QStringLiteral("sha256")).toString(),
                         QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
                QCOMPARE(f.value(QStringLiteral("size")).toInteger(), bytes.size());
                reportListed = true;
            }
            QVERIFY(reportListed);
        }
        // The next window keeps the setting (the run remembered it);
        // unchecked, a run writes none.
        QVERIFY(QFile::remove(manifestPath));
        // The manifest was removed just before, so the existence check at the end fails only if
        // this second run writes a new one.
        LedgrixDlg next;
        next.show();
        QVERIFY(QTest::qWaitForWindowActive(&next));
        auto* box = qobject_cast<QCheckBox*>(next.control(1019));
        // The checked state comes from the settings stored by the first window's run. The report
        // and database fields are not filled here because they are kept from the first window.
        // ledger.db now exists, so no question comes and no whenShown is needed.
        QVERIFY(box->isChecked());
        box->setChecked(false);
        static_cast<QPlainTextEdit*>(next.control(1007))->setPlainText(QStringLiteral("SELECT x FROM t;"));
        QSignalSpy finished(&next, &LedgrixDlg::runFinished);
        QTest::mouseClick(next.control(1010), Qt::LeftButton);
        QVERIFY(finished.wait(30000));
        QCOMPARE(static_cast<QLineEdit*>(next.control(1017))->text(), QStringLiteral("OK"));
        QVERIFY(!QFileInfo::exists(manifestPath));
        QVERIFY(!plainText(next.control(1018)).contains(QStringLiteral("Manifest")));
    }

    void processRunsOnARealDatabaseAndFillsTheGrid() {
        // 1500 rows is more than the model's kFetchRows of 1000, so the grid first holds a
        // thousand rows and needs the background indexing for the rest.
        const QString db = dir_().filePath(QStringLiteral("ledger.db"));
        const QString report = dir_().filePath(QStringLiteral("report.tab"));
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTest::keyClicks(dlg.control(1009), report);
        QTest::keyClicks(dlg.control(1014), db);
        // The recursive CTE counts n from 1 to 1500, and each row gets n, "item n" and n * 1.5.
        static_cast<QPlainTextEdit*>(dlg.control(1007))
            ->setPlainText(QStringLiteral(
                "CREATE TABLE journal(line INTEGER, name TEXT, amount REAL);\n"
                "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1500)\n"
                "INSERT INTO journal SELECT n, 'item ' || n, n * 1.5 FROM c;\n"
                "SELECT line, name, amount FROM journal ORDER BY line;"));
        QSignalSpy finished(&dlg, &LedgrixDlg::runFinished);
        // The database does not exist yet: the window asks before creating it.
        bool asked = false;
        QString question;
        whenShown<QMessageBox>(
            [&](QMessageBox* box) {
                question = box->text();
                box->button(QMessageBox::Yes)->click();
            },
            &asked);
        QTest::mouseClick(dlg.control(1010), Qt::LeftButton);
        QVERIFY(asked);
        // The question names the database path exactly as typed into the field.
        QCOMPARE(question, QStringLiteral("Create new database ") + db + QLatin1Char('?'));
        QVERIFY(finished.wait(30000));
        QCOMPARE(static_cast<QLineEdit*>(dlg.control(1017))->text(), QStringLiteral("OK"));
        const QString message = plainText(dlg.control(1018));
        // The message starts with the row count and the report path. The elapsed time after " in "
        // varies, so only the start is compared.
        QVERIFY2(message.startsWith(QStringLiteral("1500 rows written to ") + report + QStringLiteral(" in ")),
                 qPrintable(message));

        // The grid: the header, every row (the first thousand at once, the
        // rest once the report is indexed), the count, numbers right and
        // text left.
        QAbstractItemModel* model = dlg.grid()->model();
        QVERIFY(model != nullptr);
        QCOMPARE(model->columnCount(), 3);
        QStringList header;
        for (int c = 0; c < 3; ++c) header << model->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(header, (QStringList{QStringLiteral("line"), QStringLiteral("name"), QStringLiteral("amount")}));
        // At least 1000 rows are there right after the run. QTRY_COMPARE then waits for the index
        // to complete and rowCount to reach all 1500.
        QVERIFY(model->rowCount() >= 1000);
        QTRY_COMPARE(model->rowCount(), 1500);
        QCOMPARE(dlg.rowCountLine()->text(), QStringLiteral("showing 1500 of 1500 rows"));
        QVERIFY(dlg.rowCountLine()->isVisible());
        // The row-count line lies wholly below the views: its top is past the views' last pixel
        // row.
        QVERIFY(dlg.rowCountLine()->mapTo(&dlg, QPoint(0, 0)).y() >
                dlg.views()->mapTo(&dlg, QPoint(0, 0)).y() + dlg.views()->height() - 1);
        // Rows 0, 1, 998 and 999 sit at both ends of the first thousand, and row r holds n = r +
        // 1. At r = 998 the amount is 999 * 1.5 = 1498.5; at r = 1 it is 3, which 'g' with 15
        // digits prints without a decimal point.
        for (int r : {0, 1, 998, 999}) {
            const int n = r + 1;
            QCOMPARE(model->index(r, 0).data().toString(), QString::number(n));
            QCOMPARE(model->index(r, 1).data().toString(), QStringLiteral("item %1").arg(n));
            QCOMPARE(model->index(r, 2).data().toString(), QString::number(n * 1.5, 'g', 15));
        }
        auto horizontal = [&](int r, int c) {
            // Only the horizontal bits of the alignment are compared, so the vertical flags may be
            // anything.
            return Qt::Alignment(model->index(r, c).data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
        };
        QCOMPARE(horizontal(0, 0), Qt::AlignRight);
        QCOMPARE(horizontal(0, 1), Qt::AlignLeft);
        QCOMPARE(horizontal(0, 2), Qt::AlignRight);
        // Every column wide enough for its header and its values.
        const QFontMetrics metrics(dlg.grid()->font());
        // "item 1000" is among the widest texts in column 1, so the column must be at least that
        // text's advance in the grid's font.
        QVERIFY(dlg.grid()->columnWidth(1) >= metrics.horizontalAdvance(QStringLiteral("item 1000")));
        // Scrolling to the end must not add rows beyond the 1500 that exist, so the count and its
        // line stay as they were.
        dlg.grid()->scrollToBottom();
        QTRY_COMPARE(model->rowCount(), 1500);
        QCOMPARE(dlg.rowCountLine()->text(), QStringLiteral("showing 1500 of 1500 rows"));

        // Ctrl+C copies the selected cells tab-separated, under their
        // columns' names, and says so in the message line.
        dlg.grid()->setFocus();
        // The selection covers rows 1 and 2, columns 0 to 2. The copy starts with a line of column
        // names, then one tab-separated line per row, each ended by a line feed. Row 1 is n = 2
        // with amount 3, and row 2 is n = 3 with amount 4.5.
        dlg.grid()->selectionModel()->select(QItemSelection(model->index(1, 0), model->index(2, 2)),
                                             QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(dlg.grid(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("line\tname\tamount\n2\titem 2\t3\n3\titem 3\t4.5\n"));
        QCOMPARE(plainText(dlg.control(1018)), QStringLiteral("2 rows copied with their column names"));
        // The run's log goes to the current directory, the one init made for this test.
        QVERIFY(QFileInfo::exists(dir_().filePath(QStringLiteral("test.log"))));
        QVERIFY(QApplication::overrideCursor() == nullptr);  // busy cursor off again
        QVERIFY(dlg.isVisible());
    }

    // A run of several seconds: the window's event loop keeps turning, the
    // status counts rows, "Stop" ends the run as ERR_SQL with whole lines.
    void longRunKeepsTheWindowAliveAndStopEndsIt() {
        // The CTE has no end condition, so the run goes on until stopped. Only every thousandth n
        // reaches the report, which keeps the file small while the row count grows.
        const QString report = dir_().filePath(QStringLiteral("report.tab"));
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        static_cast<QLineEdit*>(dlg.control(1009))->setText(report);
        static_cast<QLineEdit*>(dlg.control(1014))->setText(existingDatabase());
        auto* sql = static_cast<QPlainTextEdit*>(dlg.control(1007));
        sql->setPlainText(QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c)\n"
                                         "SELECT n, 'row ' || n AS label FROM c WHERE n % 1000 = 0;"));
        // The timer lives on the test's thread, so each tick is counted only while that thread's
        // event loop turns. Forty ticks at 50 ms means at least two seconds of event processing
        // during the batch.
        int ticks = 0;
        QTimer timer;
        timer.setInterval(50);
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        QSignalSpy started(&dlg, &LedgrixDlg::runStarted);
        QSignalSpy finished(&dlg, &LedgrixDlg::runFinished);
        QTest::keyClick(sql, Qt::Key_F5);
        // runStarted has already been emitted when keyClick returns: the run starts synchronously
        // from F5, and its work continues after the call.
        QCOMPARE(started.count(), 1);
        timer.start();
        auto* status = static_cast<QLineEdit*>(dlg.control(1017));
        auto* stop = static_cast<QPushButton*>(dlg.control(2));
        // During a run control 2 reads "S&top". Once the run is over it reads "&Cancel" again.
        QCOMPARE(stop->text(), QStringLiteral("S&top"));
        QVERIFY(!dlg.control(1010)->isEnabled());
        for (int id : {1000, 1008, 1013}) QVERIFY(!dlg.control(id)->isEnabled());
        QVERIFY(sql->isReadOnly());
        // The previous run's model is dropped at the start, so the grid shows nothing from an
        // older report.
        QVERIFY(dlg.grid()->model() == nullptr);  // the last results are gone
        // The timer fires while the batch runs, and the status counts rows.
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 40, 30000);
        // The status must show a count other than 0, meaning rows are counted while the run goes
        // on.
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("Running: ")) &&
                                     !status->text().startsWith(QStringLiteral("Running: 0 rows")),
                                 10000);
        QCOMPARE(finished.count(), 0);
        QVERIFY(dlg.isVisible());

        QTest::mouseClick(stop, Qt::LeftButton);
        // finished may already have fired during the click's processing, so the count is checked
        // before waiting.
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        // The status callers rely on; the message says who stopped the run.
        QCOMPARE(status->text(), QStringLiteral("ERR_SQL"));
        QVERIFY2(plainText(dlg.control(1018)).startsWith(QStringLiteral("Stopped by you after ")),
                 qPrintable(plainText(dlg.control(1018))));
        QCOMPARE(stop->text(), QStringLiteral("&Cancel"));
        // A second click of a double click lands on a disabled button, and a
        // second Escape closes nothing.
        QVERIFY(!stop->isEnabled());
        // The focus went from "Stop" to the grid, where a second Enter does nothing.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dlg.grid()));
        // The Return on the grid, the click on the disabled button and the Escape in field 1009
        // come right after the stop. None of them may close the window.
        QTest::keyClick(dlg.grid(), Qt::Key_Return);
        QTest::mouseClick(stop, Qt::LeftButton);
        QTest::keyClick(dlg.control(1009), Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
        // The button is disabled only for a while after the stop; QTRY waits until it is enabled
        // again.
        QTRY_VERIFY(stop->isEnabled());
        QVERIFY(dlg.control(1010)->isEnabled());
        QVERIFY(!sql->isReadOnly());
        QVERIFY(dlg.isVisible());

        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.endsWith('\n'));
        const QList<QByteArray> lines = bytes.left(bytes.size() - 1).split('\n');
        QCOMPARE(lines.first(), QByteArray("n\tlabel"));
        for (qsizetype i = 1; i < lines.size(); ++i)
            QCOMPARE(lines[i], QByteArray::number(i * 1000) + "\trow " + QByteArray::number(i * 1000));
        const qsizetype rows = lines.size() - 1;
        // The count in the message equals the data lines in the file, so every row counted was
        // written whole.
        QCOMPARE(plainText(dlg.control(1018)), QStringLiteral("Stopped by you after %1 rows").arg(rows));
        QTRY_COMPARE(dlg.rowCountLine()->text(), QStringLiteral("showing %1 of %2 rows").arg(rows).arg(rows));
        QCOMPARE(dlg.grid()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("label"));
    }

    void closingDuringARunAsksStopsAndClosesWhenTheRunHasEnded() {
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        const QString report = dir_().filePath(QStringLiteral("report.tab"));
        static_cast<QLineEdit*>(dlg.control(1009))->setText(report);
        static_cast<QLineEdit*>(dlg.control(1014))->setText(existingDatabase());
        // count(*) over an endless CTE yields no row until the statement ends, so the run stays
        // busy until it is interrupted.
        auto* sql = static_cast<QPlainTextEdit*>(dlg.control(1007));
        sql->setPlainText(QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c)\n"
                                         "SELECT count(*) FROM c;"));  // no row until it ends
        QSignalSpy finished(&dlg, &LedgrixDlg::runFinished);
        QTest::keyClick(sql, Qt::Key_Return, Qt::ControlModifier);  // Ctrl+Enter runs it
        // running() is already true when the key press returns.
        QVERIFY(dlg.workflow().running());

        QStringList questions;
        bool asked = false;
        whenShown<QMessageBox>(
            [&](QMessageBox* box) {
                questions << box->text();
                // No keeps the run going and the window open.
                box->button(QMessageBox::No)->click();
            },
            &asked);
        dlg.close();  // the close box
        QVERIFY(asked);
        QVERIFY(dlg.isVisible());
        QVERIFY(dlg.workflow().running());

        asked = false;
        bool unsavedAsked = false;
        // The second close is answered Yes. The handler for the unsaved-text question is
        // registered inside the first handler, before Yes is clicked, so its timer is already
        // polling when that question appears after the run ends.
        whenShown<QMessageBox>(
            [&](QMessageBox* box) {
                questions << box->text();
                // Then, once the run has ended, the unsaved SQL text: discard it.
                whenShown<QMessageBox>(
                    [&](QMessageBox* next) {
                        questions << next->text();
                        next->button(QMessageBox::Discard)->click();
                    },
                    &unsavedAsked);
                box->button(QMessageBox::Yes)->click();
            },
            &asked);
        dlg.close();
        QVERIFY(asked);
        // The close waits for the run to end. runFinished comes first and only then the
        // unsaved-text question, which QTRY_VERIFY waits for.
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        QTRY_VERIFY(unsavedAsked);
        QTRY_VERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        // The stop question appears twice, once per close, and then the unsaved-text question, in
        // that order.
        QCOMPARE(questions, (QStringList{QString::fromLatin1(kStopRunQuestion), QString::fromLatin1(kStopRunQuestion),
                                         QString::fromLatin1(kUnsavedSqlQuestion)}));
        QFile err(QStringLiteral("test.err"));
        QVERIFY(err.open(QIODevice::ReadOnly));
        // test.err is opened by relative name in the current directory, and the interrupted run's
        // error is its first line.
        QVERIFY(err.readAll().startsWith("Error: interrupted\n"));
    }

    void escapeDuringARunStopsWithoutClosing() {
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        static_cast<QLineEdit*>(dlg.control(1009))->setText(dir_().filePath(QStringLiteral("report.tab")));
        static_cast<QLineEdit*>(dlg.control(1014))->setText(existingDatabase());
        static_cast<QPlainTextEdit*>(dlg.control(1007))
            ->setPlainText(QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c)\n"
                                          "SELECT count(*) FROM c;"));
        QSignalSpy finished(&dlg, &LedgrixDlg::runFinished);
        QTest::keyClick(dlg.control(1009), Qt::Key_F5);
        QVERIFY(dlg.workflow().running());
        // Escape during a run stops it; the status then reads ERR_SQL and the window stays open.
        QTest::keyClick(dlg.control(1009), Qt::Key_Escape);
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        QCOMPARE(static_cast<QLineEdit*>(dlg.control(1017))->text(), QStringLiteral("ERR_SQL"));
        QVERIFY(dlg.isVisible());
        // Escape pressed again at once is a slip, not a close.
        QTest::keyClick(dlg.control(1009), Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
    }

    void failedRunShowsItsMessageInTheWindow() {
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // existingDatabase gives an empty file that already exists. So no creation question comes,
        // and the run fails because "journal" does not exist.
        const QString db = existingDatabase();
        static_cast<QLineEdit*>(dlg.control(1009))->setText(dir_().filePath(QStringLiteral("report.tab")));
        static_cast<QLineEdit*>(dlg.control(1014))->setText(db);
        static_cast<QPlainTextEdit*>(dlg.control(1007))->setPlainText(QStringLiteral("SELECT * FROM journal;"));
        QSignalSpy finished(&dlg, &LedgrixDlg::runFinished);
        QTest::mouseClick(dlg.control(1010), Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        QCOMPARE(static_cast<QLineEdit*>(dlg.control(1017))->text(), QStringLiteral("ERR_SQL"));
        QCOMPARE(plainText(dlg.control(1018)),
                 QStringLiteral("Error: no such table: journal; Database: ") + db);
        // A failed run still leaves a model, one with no columns and no rows.
        QCOMPARE(dlg.grid()->model()->columnCount(), 0);  // an empty report
        QCOMPARE(dlg.rowCountLine()->text(), QStringLiteral("showing 0 of 0 rows"));
    }

    void refusedRunShowsAMessageBox() {
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // A single character in field 1009 is refused before anything runs.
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
                // buttons counts the box's buttons, and Return then closes it through its only
                // one.
                buttons = int(box->buttons().size());
                QTest::keyClick(box, Qt::Key_Return);
            },
            &seen);
        QTest::mouseClick(dlg.control(1010), Qt::LeftButton);
        QVERIFY(seen);
        QCOMPARE(text, QStringLiteral("Missing specification for report name"));
        QCOMPARE(caption, QStringLiteral("Ledgrix"));  // the product's one name
        QCOMPARE(icon, QMessageBox::NoIcon);
        QCOMPARE(buttons, 1);
        QCOMPARE(static_cast<QLineEdit*>(dlg.control(1017))->text(), QString());
        // No test.log in the directory shows the refusal came before any run started.
        QVERIFY(!QFileInfo::exists(dir_().filePath(QStringLiteral("test.log"))));  // nothing ran
        QVERIFY(dlg.isVisible());
    }

    void ctrlSSavesToTheFileTheFieldNames() {
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // No file named: a chooser asks for one; cancelled, nothing is saved.
        bool seen = false;
        // The chooser is modal. reject leaves nothing chosen, so nothing is written.
        whenShown<QFileDialog>([](QFileDialog* chooser) { chooser->reject(); }, &seen);
        QTest::keyClick(dlg.control(1007), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(seen);
        // Ctrl+S is taken as a command and not typed, so the text stays empty.
        QCOMPARE(plainText(dlg.control(1007)), QString());  // Ctrl+S typed nothing

        // A name typed into the field: asked, then written, and confirmed.
        QApplication::setActiveWindow(&dlg);
        // The chooser took the activation, so the window is made active again before the next key
        // press.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        const QString file = dir_().filePath(QStringLiteral("typed.sql"));
        static_cast<QLineEdit*>(dlg.control(1001))->setText(file);
        static_cast<QPlainTextEdit*>(dlg.control(1007))->setPlainText(QStringLiteral("SELECT 1;\nSELECT 2;\n"));
        seen = false;
        QString question;
        whenShown<QMessageBox>(
            [&](QMessageBox* box) {
                question = box->text();
                box->button(QMessageBox::Yes)->click();
            },
            &seen);
        QTest::keyClick(dlg.control(1007), Qt::Key_S, Qt::ControlModifier);
        QVERIFY2(seen, qPrintable(plainText(dlg.control(1018))));
        // The question names the file taken from field 1001.
        QCOMPARE(question, QStringLiteral("Save the SQL text to ") + file + QLatin1Char('?'));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Saving keeps the editor's LF line breaks, unlike sqlText, which gives CR LF.
        QCOMPARE(saved.readAll(), QByteArray("SELECT 1;\nSELECT 2;\n"));  // LF stays LF
        QCOMPARE(plainText(dlg.control(1018)), QStringLiteral("SQL statements saved to ") + file);
    }

    void aboutBoxFromTheContextMenu() {
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // Setting a text first shows that opening the menu and the About box leaves the main
        // window's controls unchanged.
        static_cast<QLineEdit*>(dlg.control(1017))->setText(QStringLiteral("kept"));
        bool menuSeen = false, aboutSeen = false;
        QStringList entries;
        QString caption, version;
        QStringList aboutButtons;  // text, then "default" for the default button
        QPixmap iconPixmap;
        whenShown<QMenu>(
            [&](QMenu* menu) {
                // Each entry becomes "text|shortcut", with nothing after the bar when there is no
                // shortcut. A separator becomes "-".
                for (QAction* a : menu->actions())
                    entries << (a->isSeparator() ? QStringLiteral("-") : a->text() + QLatin1Char('|') +
                                                                          a->shortcut().toString());
                // Registered before the About action is triggered, because the box is modal and
                // opens from inside the menu's handling. This timer must already be polling by
                // then.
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
                // The last action is About. Making it active and pressing Return triggers it as
                // the keyboard would.
                menu->setActiveAction(menu->actions().last());
                QTest::keyClick(menu, Qt::Key_Return);
            },
            &menuSeen);
        const QPoint where = dlg.rect().center();
        // The event goes straight to the dialog at its centre, with local and global positions, as
        // a right click would produce.
        QContextMenuEvent event(QContextMenuEvent::Mouse, where, dlg.mapToGlobal(where));
        QApplication::sendEvent(&dlg, &event);
        QTRY_VERIFY(aboutSeen);
        QVERIFY(menuSeen);
        QCOMPARE(entries, (QStringList{QStringLiteral("&Save SQL Statements|Ctrl+S"),
                                       QStringLiteral("Save &Working Paper...|Ctrl+Shift+P"),
                                       QStringLiteral("&Recent SQL Statements|"), QStringLiteral("-"),
                                       QStringLiteral("&About Ledgrix...|F1")}));
        QCOMPARE(caption, QStringLiteral("About Ledgrix"));
        QCOMPARE(version, QStringLiteral("Ledgrix Version 1.0"));
        // There is exactly one button, "OK", and it is the default.
        QCOMPARE(aboutButtons, QStringList{QStringLiteral("OK default")});
        QVERIFY(!iconPixmap.isNull());
        // Back to the unchanged main dialog.
        QVERIFY(dlg.isVisible());
        QCOMPARE(static_cast<QLineEdit*>(dlg.control(1017))->text(), QStringLiteral("kept"));
    }

    // "Save Working Paper..." is disabled before a run and during one; after
    // a run, Ctrl+Shift+P saves the run's paper where the file dialog says.
    void saveWorkingPaperAfterARun() {
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QVERIFY(!dlg.savePaperAction()->isEnabled());
        const QString report = dir_().filePath(QStringLiteral("out.tab"));
        // setControlText fills the fields without key events. ":memory:" needs no file, so no
        // creation question comes.
        dlg.layer().setControlText(kReportNameEdit, report.toStdString());
        dlg.layer().setControlText(kDatabaseNameEdit, ":memory:");
        // The angle brackets in the vendor name let the saved paper be checked for HTML escaping
        // below.
        dlg.layer().setControlText(kSqlTextEdit, "SELECT 'Acme <Ltd>' AS vendor, 42 AS amount;");
        QSignalSpy started(&dlg, &LedgrixDlg::runStarted);
        QSignalSpy finished(&dlg, &LedgrixDlg::runFinished);
        bool enabledAtStart = true;
        // This slot is connected before the run starts, so it records the action's state at the
        // moment of runStarted. The checks after the run could not see that moment.
        connect(&dlg, &LedgrixDlg::runStarted, &dlg, [&] { enabledAtStart = dlg.savePaperAction()->isEnabled(); });
        QTest::keyClick(dlg.control(kReportNameEdit), Qt::Key_F5);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(started.count(), 1);
        QVERIFY(!enabledAtStart);
        QCOMPARE(static_cast<QLineEdit*>(dlg.control(kStatusEdit))->text(), QStringLiteral("OK"));
        QVERIFY(dlg.savePaperAction()->isEnabled());

        const QString target = dir_().filePath(QStringLiteral("evidence.html"));
        bool chosen = false;
        QString offered;
        whenShown<QFileDialog>(
            [&](QFileDialog* dialog) {
                // Reading selectedFiles before selectFile gives the name the chooser offered on
                // its own.
                offered = dialog->selectedFiles().value(0);
                dialog->selectFile(target);
                static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept is protected
            },
            &chosen);
        QTest::keyClick(dlg.control(kReportNameEdit), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(chosen);
        // The offered name is the report's file name with ".paper.html" appended.
        QCOMPARE(QFileInfo(offered).fileName(), QStringLiteral("out.tab.paper.html"));
        QTRY_VERIFY(QFileInfo::exists(target));
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray html = saved.readAll();
        // The vendor text comes out escaped, and the number sits in a cell of class "n".
        QVERIFY(html.contains("<td>Acme &lt;Ltd&gt;</td><td class=\"n\">42</td>"));
        QCOMPARE(plainText(dlg.control(kMessageLine)), QStringLiteral("Working paper saved to ") + target);
    }

    void f1ShowsTheAboutBox() {
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        bool seen = false;
        // The About box has one push button, so findChild finds that one.
        whenShown<AboutDlg>([](AboutDlg* about) { about->findChild<QPushButton*>()->click(); }, &seen);
        QTest::keyClick(dlg.control(1009), Qt::Key_F1);
        QVERIFY(seen);
        QVERIFY(dlg.isVisible());
    }

    void fileChoosersUseRealPatterns() {
        // Each row gives one chooser and what it must set up: the name filters in order, open or
        // save, whether the file must exist, the suffix added to a name typed without one, and
        // whether overwriting asks first.
        const struct {
            FileChooser chooser;
            QStringList filters;
            QFileDialog::AcceptMode mode;
            QFileDialog::FileMode fileMode;
            QString suffix;
            bool confirm;
        } cases[] = {
            {sqlFileChooser(), {QStringLiteral("SQL Files (*.sql)"), QStringLiteral("All files (*)")},
             QFileDialog::AcceptOpen, QFileDialog::ExistingFile, QStringLiteral("sql"), false},
            {reportFileChooser(),
             {QStringLiteral("Tab Separated Files (*.tab)"), QStringLiteral("Log Files (*.log)"),
              QStringLiteral("All files (*)")},
             QFileDialog::AcceptSave, QFileDialog::AnyFile, QStringLiteral("tab"), true},
            // QFileDialog collapses runs of blanks in the texts it shows.
            {databaseFileChooser(),
             {QStringLiteral("SQLite Datbase Files (*.db)"), QStringLiteral("DuckDB Database Files (*.duckdb)"),
              QStringLiteral("All files (*)")},
             QFileDialog::AcceptOpen, QFileDialog::ExistingFile, QStringLiteral("db"), false},
            {paperSaveChooser("out.tab"), {QStringLiteral("HTML Files (*.html)"), QStringLiteral("All files (*)")},
             QFileDialog::AcceptSave, QFileDialog::AnyFile, QStringLiteral("html"), true},
        };
        for (const auto& c : cases) {
            QFileDialog dialog;
            // A plain QFileDialog is configured and inspected without being shown.
            QtWindowLayer::setUpFileDialog(dialog, c.chooser);
            QCOMPARE(dialog.nameFilters(), c.filters);
            QCOMPARE(dialog.acceptMode(), c.mode);
            QCOMPARE(dialog.fileMode(), c.fileMode);
            QCOMPARE(dialog.defaultSuffix(), c.suffix);
            // An overwrite is confirmed unless DontConfirmOverwrite is set, so confirm is that
            // option's negation.
            QCOMPARE(!dialog.testOption(QFileDialog::DontConfirmOverwrite), c.confirm);
        }
        // The chooser opens in the folder the workflow gives it.
        FileChooser chooser = databaseFileChooser();
        // The chooser's start folder becomes the dialog's directory.
        chooser.startFolder = dir_().path().toStdString();
        QFileDialog dialog;
        QtWindowLayer::setUpFileDialog(dialog, chooser);
        QCOMPARE(dialog.directory().absolutePath(), QDir(dir_().path()).absolutePath());
    }

    // Enter in the SQL file field over edited SQL asks, "No" the default,
    // and the edits stay.
    void enterInTheSqlFileFieldAsksBeforeEditsAreLost() {
        const QString file = dir_().filePath(QStringLiteral("other.sql"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("SELECT 2;\n");
        out.close();
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        auto* sql = static_cast<QPlainTextEdit*>(dlg.control(1007));
        sql->setPlainText(QStringLiteral("SELECT 'my edits';"));
        auto* field = static_cast<QLineEdit*>(dlg.control(1001));
        field->setText(file);
        field->setFocus();
        bool asked = false;
        QString question;
        whenShown<QMessageBox>(
            [&](QMessageBox* box) {
                question = box->text();
                // The question's default button is No, so Return keeps the edits.
                QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
                QTest::keyClick(box, Qt::Key_Return);  // the default: No
            },
            &asked);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(asked);
        QVERIFY2(question.contains(QStringLiteral("would be lost")), qPrintable(question));
        // After No, the edited text stays in the editor and the file is not loaded.
        QCOMPARE(sql->toPlainText(), QStringLiteral("SELECT 'my edits';"));
    }

    // The status shows the run's outcome; typing does not change it, and
    // its text can still be selected and copied.
    void theStatusIsOutputOnly() {
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        auto* status = static_cast<QLineEdit*>(dlg.control(1017));
        // The status is set through the window layer, as a run sets it.
        dlg.layer().setControlText(1017, "OK");
        status->setFocus();
        QTest::keyClick(status, Qt::Key_End);
        QTest::keyClicks(status, QStringLiteral("typed over"));
        QTest::keyClick(status, Qt::Key_Backspace);
        // Typing and Backspace in a read-only line edit change nothing, while selecting and Ctrl+C
        // still copy the text.
        QCOMPARE(status->text(), QStringLiteral("OK"));
        QVERIFY(status->isReadOnly());
        status->selectAll();
        QCOMPARE(status->selectedText(), QStringLiteral("OK"));
        QTest::keyClick(status, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("OK"));
    }

    // A message box is wide enough for its title, and its buttons have
    // access keys.
    void messageBoxesShowTheirTitleAndHaveAccessKeys() {
        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        bool shown = false;
        whenShown<QMessageBox>(
            [&](QMessageBox* box) {
                QCOMPARE(box->windowTitle(), QStringLiteral("Ledgrix"));
                // The box must be at least three times the title's text advance in its own font.
                const int title = box->fontMetrics().horizontalAdvance(box->windowTitle());
                QVERIFY2(box->width() >= title * 3, qPrintable(QStringLiteral("%1 < 3 x %2").arg(box->width()).arg(title)));
                // "&OK" gives the button an access key.
                QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("&OK"));
                box->button(QMessageBox::Ok)->click();
            },
            &shown);
        // messageBox blocks until the box closes, which the handler does by clicking OK.
        dlg.layer().messageBox(kNoFileSelected);
        QVERIFY(shown);
        bool asked = false;
        QStringList texts;
        whenShown<QMessageBox>(
            [&](QMessageBox* box) {
                for (auto button : {QMessageBox::Save, QMessageBox::Discard, QMessageBox::Cancel})
                    texts << box->button(button)->text();
                // Alt+D picks Discard through its access key.
                QTest::keyClick(box, Qt::Key_D, Qt::AltModifier);  // Discard by its key
            },
            &asked);
        QCOMPARE(dlg.layer().askSaveDiscardCancel("The SQL statements have been changed."), SaveAnswer::Discard);
        QVERIFY(asked);
        QCOMPARE(texts, (QStringList{"&Save", "&Discard", "&Cancel"}));
    }

    // At the opening size, the travel account's first-two-digits chart has
    // a plot of at least the least plot height, and every tick label whole,
    // with the window at its opening size and a run's message of three
    // lines below: the room comes from the SQL text, which gets it back
    // when the grid is shown again. Its exports name the test and the data.
    void theDigitChartIsReadableAtTheOpeningSizeAndItsExportsNameTheData() {
        // The report holds one row per two-digit leading value from 10 to 99, 90 rows, each with
        // the header's eight columns.
        QByteArray bytes = "digits\tcount\tshare\texpected\tz\tn\tmad\tconformity\n";
        for (int d = 10; d <= 99; ++d) {
            // expected is log10(1 + 1/d); for d = 10 that is log10(1.1), about 0.0414. Each row's
            // share is three quarters of it, except d = 49 with 0.27 and a z of 118.2, far above
            // the rest.
            const double expected = std::log10(1.0 + 1.0 / d);
            const double share = d == 49 ? 0.27 : expected * 0.75;
            bytes += QByteArray::number(d) + "\t1\t" + QByteArray::number(share, 'g', 15) + '\t' +
                     QByteArray::number(expected, 'g', 15) + '\t' + (d == 49 ? "118.2" : "0.5") +
                     "\t30000000\t0.0061\tNonconformity\n";
        }
        const QString report = dir_().filePath(QStringLiteral("travel_digits.tab"));
        QFile out(report);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();

        LedgrixDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // The window is at its opening size, and this test keeps it there throughout.
        QCOMPARE(dlg.size(), dlg.templateSize());
        dlg.layer().setControlText(1014, dir_().filePath(QStringLiteral("ledger.db")).toStdString());
        // The SQL text names the account filter, and field 1014 names the database. The exports
        // checked later show "ledger.db" and this WHERE condition.
        dlg.layer().setControlText(1007,
                                   "SELECT g.value ->> 'digits' AS digits FROM (SELECT benford_table(amount, 'F2') AS t\r\n"
                                   "  FROM journal -- the ledger\r\n  WHERE account = '6100' AND amount >= 10) AS x, "
                                   "json_each(x.t) AS g ORDER BY g.key;");
        // Three lines of message make the message line taller, which takes room from the rows
        // above it.
        dlg.layer().setControlText(kMessageLine, "90 rows written to " + report.toStdString() +
                                                     " in 0.2 s\nManifest written to " + report.toStdString() +
                                                     ".manifest.json\nWorking paper written to " +
                                                     report.toStdString() + ".paper.html");
        std::string reason;
        // showReport gets an opened reader and 90 as the total rows. reason receives
        // ReportReader::open's explanation when it fails.
        dlg.layer().showReport(ReportReader::open(report.toStdString(), reason), 90);
        // processEvents and activate let queued layout work settle before the splitter sizes are
        // read.
        QCoreApplication::processEvents();
        dlg.layout()->activate();
        // sqlRoom holds the splitter's sizes while the grid is shown, and the SQL text's pane must
        // have some height.
        const QList<int> sqlRoom = dlg.splitter()->sizes();
        QVERIFY(sqlRoom.value(0) > 0);
        dlg.views()->setCurrentWidget(dlg.reportChart());
        QChart* chart = dlg.reportChart()->chart();
        // The chart takes room for its plot once shown; QTRY waits until the plot area reaches
        // kLeastPlotHeight.
        QTRY_VERIFY2(chart->plotArea().height() >= ReportChart::kLeastPlotHeight,
                     qPrintable(QStringLiteral("plot %1 px high").arg(chart->plotArea().height())));
        // The wait lets later queued events run. Both the window size and the plot height are then
        // checked again.
        QTest::qWait(300);  // anything queued after the chart took its room
        QCOMPARE(dlg.size(), dlg.templateSize());
        QVERIFY2(chart->plotArea().height() >= ReportChart::kLeastPlotHeight,
                 qPrintable(QStringLiteral("plot %1 px high").arg(chart->plotArea().height())));
        QVERIFY(dlg.reportChart()->exportButtons()->isVisible());
        // While the chart is shown, the row-count line is hidden and the export buttons are
        // visible. Showing the grid again reverses both.
        QVERIFY(!dlg.rowCountLine()->isVisible());
        // Back on the grid, the SQL text has its room again, and the row
        // count its line.
        dlg.views()->setCurrentWidget(dlg.grid());
        // Back on the grid, the splitter returns to exactly the sizes recorded before the chart
        // was shown.
        QTRY_COMPARE(dlg.splitter()->sizes(), sqlRoom);
        QVERIFY(dlg.rowCountLine()->isVisible());
        QVERIFY(!dlg.reportChart()->exportButtons()->isVisible());
        dlg.views()->setCurrentWidget(dlg.reportChart());
        QTRY_VERIFY(chart->plotArea().height() >= ReportChart::kLeastPlotHeight);
        // The tick labels as drawn: none cut to "...".
        QStringList drawn;
        // Tick labels may be either kind of text item, so both are collected from the chart's
        // scene.
        for (QGraphicsItem* item : chart->scene()->items()) {
            if (auto* text = dynamic_cast<QGraphicsTextItem*>(item)) drawn << text->toPlainText();
            if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item)) drawn << text->text();
        }
        QVERIFY2(drawn.contains(QStringLiteral("10")) && drawn.contains(QStringLiteral("90")), qPrintable(drawn.join(QLatin1Char('|'))));
        // U+2026 is the ellipsis put in place of cut text, so no drawn label may contain it.
        for (const QString& text : drawn) QVERIFY2(!text.contains(QChar(0x2026)), qPrintable(text));
        // The spike does not flatten the rest: the axis ends below it, and
        // the cut bar says its share.
        QStringList pointLabels;
        // Only scatter series carry point labels. Exactly one is expected: the label for the bar
        // at 49 with its share.
        for (QAbstractSeries* series : chart->series())
            if (auto* points = qobject_cast<QScatterSeries*>(series)) pointLabels << points->pointLabelsFormat();
        QCOMPARE(pointLabels, QStringList{QStringLiteral("49: 0.270 \u25b2")});

        const QString png = dir_().filePath(QStringLiteral("chart.png"));
        const QString svg = dir_().filePath(QStringLiteral("chart.svg"));
        QVERIFY(dlg.reportChart()->exportTo(png));
        QVERIFY(dlg.reportChart()->exportTo(svg));
        // QImage::text reads the PNG's "Title" text entry.
        const QString title = QImage(png).text(QStringLiteral("Title"));
        QFile file(svg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString drawing = QString::fromUtf8(file.readAll());
        // Each expected text must appear in the PNG title and, HTML-escaped, in the SVG. The date
        // is today's, in ISO form.
        for (const QString& expected : {QStringLiteral("F2 digit test: travel_digits"),
                                        QStringLiteral("ledger.db: journal WHERE account = '6100' AND amount >= 10"),
                                        QStringLiteral("n = 30,000,000"), QStringLiteral("MAD = 0.0061"),
                                        QStringLiteral("Nonconformity"), QDate::currentDate().toString(Qt::ISODate)}) {
            QVERIFY2(title.contains(expected), qPrintable(title));
            QVERIFY2(drawing.contains(expected.toHtmlEscaped()), qPrintable(expected));
        }
        // Every font named in the drawing ends with a generic family.
        const QRegularExpression family(QStringLiteral("font-family=\"([^\"]*)\""));
        int fonts = 0;
        // fonts is incremented in the loop step, so it counts matches. The check after the loop
        // ensures at least one font was named.
        for (auto it = family.globalMatch(drawing); it.hasNext(); ++fonts) {
            const QString families = it.next().captured(1);
            // section with -1 takes the text after the last comma, the last family in the list.
            const QString last = families.section(QLatin1Char(','), -1).trimmed();
            QVERIFY2(last == QStringLiteral("sans-serif") || last == QStringLiteral("monospace") ||
                         last == QStringLiteral("serif"),
                     qPrintable(families));
        }
        QVERIFY(fonts > 0);

        // Closed while the chart has the SQL text's room: the next window
        // opens with the SQL text's room as it was before, not folded.
        QCOMPARE(dlg.splitter()->sizes().value(0), 0);
        // The window is closed while the chart holds the SQL text's room, with the first pane at
        // 0. Rejecting asks about the unsaved text, which the handler discards.
        bool asked = false;  // the SQL text typed here is not saved
        whenShown<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Discard)->click(); }, &asked);
        dlg.reject();
        QTRY_VERIFY(!dlg.isVisible());
        QVERIFY(asked);
        // This window's first pane must be at least as high as before the chart took it, so the
        // folded size was not what was stored.
        LedgrixDlg next;
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        // (It has no report yet: the row count's line leaves it more room.)
        QVERIFY2(next.splitter()->sizes().value(0) >= sqlRoom.value(0),
                 qPrintable(QStringLiteral("%1 < %2").arg(next.splitter()->sizes().value(0)).arg(sqlRoom.value(0))));
    }

    // A kept size larger than the screen (another monitor, 2x scaling)
    // opens fitted to it; quitting maximised keeps the normal size.
    void aKeptSizeLargerThanTheScreenIsFittedAndMaximisedKeepsTheNormalSize() {
        // The oversized size is written straight into the settings before any window reads them.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ledgrix"), QStringLiteral("ledgrix"));
        settings.setValue(QStringLiteral("window/size"), QSize(1800, 1520));
        settings.sync();
        {
            LedgrixDlg dlg;
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            const QRect screen = dlg.screen()->availableGeometry();
            // The window's geometry must lie within the screen's available area, and so must the
            // three buttons.
            QVERIFY2(screen.contains(dlg.geometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4 outside %5x%6")
                                    .arg(dlg.x()).arg(dlg.y()).arg(dlg.width()).arg(dlg.height())
                                    .arg(screen.width()).arg(screen.height())));
            for (int id : {1, 2, 1010})
                QVERIFY(screen.contains(QRect(dlg.control(id)->mapToGlobal(QPoint(0, 0)), dlg.control(id)->size())));
            // Resizing to the minimum and recording it gives a known normal size. The window is
            // then maximised and rejected.
            dlg.resize(dlg.minimumSize());
            QTRY_COMPARE(dlg.size(), dlg.minimumSize());
            const QSize normal = dlg.size();
            dlg.showMaximized();
            QTRY_VERIFY(dlg.isMaximized());
            dlg.reject();
            QVERIFY(!dlg.isVisible());
            QSettings kept(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ledgrix"), QStringLiteral("ledgrix"));
            // The stored size is the normal size, not the maximised one, and a separate flag keeps
            // the maximised state.
            QCOMPARE(kept.value(QStringLiteral("window/size")).toSize(), normal);
            QCOMPARE(kept.value(QStringLiteral("window/maximized")).toBool(), true);
        }
        LedgrixDlg next;
        // The next window restores the maximised state at construction, before any show.
        QVERIFY(next.windowState() & Qt::WindowMaximized);
    }

    // The splitter between the SQL text and the report's views is kept.
    void theSplitterIsRemembered() {
        QList<int> sizes;
        {
            LedgrixDlg dlg;
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            sizes = dlg.splitter()->sizes();
            QCOMPARE(sizes.size(), 2);
            // The second pane gets 120 pixels and the first gets the rest of the total.
            sizes = {sizes[0] + sizes[1] - 120, 120};
            dlg.splitter()->setSizes(sizes);
            // The sizes are read back because the splitter may adjust what setSizes asked for. The
            // adjusted values are what the next window must restore.
            sizes = dlg.splitter()->sizes();
            dlg.reject();
        }
        LedgrixDlg next;
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        QCOMPARE(next.splitter()->sizes(), sizes);
    }

    void versionOption() {
        QProcess program;
        // LEDGRIX_PROGRAM must expand to a string literal for QStringLiteral. Started with only
        // --version, the program must print its version line and exit with 0 within ten seconds.
        program.start(QStringLiteral(LEDGRIX_PROGRAM), {QStringLiteral("--version")});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), QStringLiteral("ledgrix 1.0.0.1\n"));
    }

private:
    // Valid only after init has created the directory for the current test.
    QTemporaryDir& dir_() { return *dirHolder_; }
    // An (empty) database file that exists: runs on it ask nothing first.
    QString existingDatabase() {
        // The file is created empty on the first call and reused afterwards. Later calls in the
        // same test return the same path without touching the file.
        const QString path = dir_().filePath(QStringLiteral("run.db"));
        QFile file(path);
        if (!file.exists() && file.open(QIODevice::WriteOnly)) file.close();
        return path;
    }
    std::unique_ptr<QTemporaryDir> dirHolder_;
};

// The application object of the program itself, not a plain QApplication.
int main(int argc, char** argv) {
    // Widgets need an application object before any is made, and this is the program's own one
    // rather than a plain QApplication.
    ledgrix::LedgrixApp app(argc, argv);
    // The user's settings of this test run only, never the real ones.
    QTemporaryDir settings;
    // setPath sends user-scope INI settings into the temporary directory before any test makes a
    // QSettings object. The directory is deleted when main returns.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    // Test mode sends QStandardPaths locations to test-specific folders.
    QStandardPaths::setTestModeEnabled(true);
    DialogTest test;
    // qExec runs the slots with the command-line options and returns nonzero if any test failed.
    return QTest::qExec(&test, argc, argv);
}
#include "app_dialog_test.moc"
