#pragma once

#include <QString>

/** The school configuration row, read once at start-up. */
struct Tschool_config
{
    QString foodkind;
    QString meal_caption;
    quint8 m0 = 0;
    quint8 m1 = 0;
    quint8 n0 = 0;
    quint8 n1 = 0;
    quint8 d1 = 0;
    quint8 d0 = 0;
    QString engstand;
};
