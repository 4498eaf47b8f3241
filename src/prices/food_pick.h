#pragma once

#include "prices/frm_price.h"

#include <optional>

/// A small chooser over the local food table (search by code, name or pinyin code); the food
/// picked for a new price entry when no other chooser is set.
std::optional<PickedFood> pick_local_food(QWidget* parent);
