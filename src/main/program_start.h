#pragma once

#include <QString>
#include <functional>

class QApplication;
class TDataModule1;
class TFormM;

/** The program's start-up sequence, kept apart from main() so that tests can run it. */
namespace program_start {

/// Exit code when the local database cannot be opened or prepared.
inline constexpr int kExitNoDatabase = 1;

struct Options
{
    QString programDir; ///< empty: the application's directory
    /// registers the openers of the menu items on the main window, with the service context
    std::function<void(TFormM&, TDataModule1&)> wireMenu;
};

/// Process settings that must be in place before the QApplication exists.
void prepare_environment();

/**
 * Sets up the application, the service context and the main window, then runs the event
 * loop until the program ends. Returns the exit code: 0 after a normal end,
 * kExitNoDatabase when the database failed (after one message), TFormM::kExitNotLoggedIn
 * when nobody logged in.
 */
int run(QApplication& app, const Options& options);

} // namespace program_start
