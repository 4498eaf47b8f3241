#include "app/ui/tformm.h"
#include "main/program_start.h"

#include <QApplication>

namespace {

/// Registers the opener of every menu item whose window exists.
void wire_menu(TFormM& form)
{
    Q_UNUSED(form);
}

} // namespace

int main(int argc, char** argv)
{
    program_start::prepare_environment();
    QApplication app(argc, argv);
    return program_start::run(app, {QString(), wire_menu});
}
