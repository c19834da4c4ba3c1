#include "app/ledgrix.h"

#include <clocale>

#include "app/ledgrixDlg.h"

namespace ledgrix {

LedgrixApp::LedgrixApp(int& argc, char** argv) : QApplication(argc, argv) {
    // The toolkit adopts the user's locale for the C library; the SQL
    // functions format times and numbers through it, and must give the same
    // texts in the window as in ledgrix-run and the extension.
    std::setlocale(LC_TIME, "C");
    std::setlocale(LC_NUMERIC, "C");
    setApplicationVersion(QStringLiteral(LEDGRIX_VERSION));
    // Lets desktop shells match the window to res/ledgrix.desktop.
    setDesktopFileName(QStringLiteral("ledgrix"));
    setWindowIcon(applicationIcon());
}

int LedgrixApp::initInstance() {
    LedgrixDlg dialog(nullptr);
    dialog.exec();
    return 0;
}

}  // namespace ledgrix
