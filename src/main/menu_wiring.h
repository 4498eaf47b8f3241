#pragma once

class TDataModule1;
class TFormM;

/**
 * Registers, on the main window, the opener of every menu item whose window or action exists.
 * Each opener hands its window what it needs of the service context dm, which must outlive
 * the main window.
 */
void wire_menu(TFormM& form, TDataModule1& dm);

/// The "更新本地食材库" action alone (code tables on this thread, then the food table on the
/// main window's worker JvThread1).
void wire_food_download(TFormM& form, TDataModule1& dm);
