#pragma once

#include <QByteArray>
#include <QString>

/** Why a recipe package gave no text. */
enum class PackageStatus {
    Ok,
    NoPath,      ///< no file named
    NotAZip,     ///< missing, unreadable or not a ZIP archive
    NoEntry,     ///< no entry named exactly "food.json"
    Unsupported, ///< the entry uses an encryption or compression the reader does not take
    TooLarge,    ///< the entry would unpack beyond the size cap
    BadPassword, ///< wrong password, or the data do not unpack (CRC, inflate error)
    EmptyEntry,  ///< food.json is there but holds nothing
};

/// Why a package cannot be used, for the user ("密码错误", "包中没有 food.json", ...); empty for Ok.
QString package_status_text(PackageStatus status);

/** The food.json of a package, or the reason there is none. */
struct PackageRead
{
    PackageStatus status = PackageStatus::NoPath;
    QByteArray bytes; ///< the entry's bytes exactly (GBK text), empty unless Ok
};

/// Most bytes a package's food.json may unpack to: 8 MiB (the service keeps the text in a
/// column of 16 MiB; real packages are a few hundred KiB).
constexpr qint64 kMaxPackageEntryBytes = 8LL * 1024 * 1024;

/**
 * Reads the entry "food.json" (name compared byte for byte, so "Food.JSON" is not it) of a
 * recipe package: a ZIP archive whose entries are protected with the traditional ZIP password
 * scheme. The archive is opened read-only; every byte is read and checked before any is
 * returned, and the unpacked size is capped both on the entry's declared size and while
 * reading (a declared size can lie). An entry of no bytes is no recipe (EmptyEntry). Nothing
 * is ever thrown.
 */
PackageRead read_package_entry(const QString& path, const QString& password, qint64 cap = kMaxPackageEntryBytes);

/// The text of a package's food.json (its bytes read as GBK); empty for any failure.
QString read_food_json(const QString& path, const QString& password);
