// The application object: one per process. Start-up shows the main dialog
// modally; when it closes, by "Finished", "Cancel", Escape or the window's
// close box, the program ends. The paths, folders, recent SQL files and the
// window's size are kept between runs in the user's settings
// (~/.config/Ledgrix/ledgrix.ini).
#pragma once

#include <QApplication>

namespace ledgrix {

class LedgrixApp : public QApplication {
    Q_OBJECT

public:
    LedgrixApp(int& argc, char** argv);

    // Shows the main dialog and returns the program's exit status once it
    // has closed (0 whichever way it closed).
    int initInstance();
};

}  // namespace ledgrix
