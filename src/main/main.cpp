/*
 * Prepares the environment before QApplication exists, then starts with this menu wiring.
 */
#include "main/menu_wiring.h"
#include "main/program_start.h"

#include <QApplication>

int main(int argc, char** argv)
{
    program_start::prepare_environment();
    QApplication app(argc, argv);
    return program_start::run(app, {QString(), wire_menu});
}
