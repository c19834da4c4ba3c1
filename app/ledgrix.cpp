#include "app/ledgrix.h"

#include "app/ledgrixDlg.h"

namespace ledgrix {

LedgrixApp::LedgrixApp(int& argc, char** argv) : QApplication(argc, argv) {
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
