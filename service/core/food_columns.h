#pragma once

namespace svc {

// The columns of the food table as the client's food table names them, in its order: the
// members of the rows the food download sends and of those the food upload receives.
inline constexpr const char* kFoodColumns[] = {
    "FOODID", "FOODNAME",    "FOODISH", "WATER", "ENERGY",  "ENERGY_KJ", "PROTEIN", "FAT",        "CARBOHYDRA",
    "FIBER",  "CHOLESTEROL", "ASH",     "VITA",  "RETINOL", "CAROTENE",  "THIAMIN", "RIBOFLAVIN", "NIACIN",
    "VITC",   "VITE",        "A_VIT_E", "CA",    "P",       "K",         "NA",      "MG",         "FE",
    "ZN",     "SE",          "CU",      "MN",    "I",       "VITB6",     "FOLATE",  "REMARK",     "SPELL",
    "CAT",    "BIGCAT",      "mincat",  "ver",   "xiancat"};

} // namespace svc
