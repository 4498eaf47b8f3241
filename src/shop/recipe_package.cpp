/*
 * Reads the entry food.json out of a recipe package with libzip. It finds the entry by its raw
 * name, checks its encryption, compression and declared size, then reads it with the password into
 * a byte array under a size cap. Each failure is mapped to a PackageStatus. package_status_text
 * turns a status into the user's message, and read_food_json adds GBK decoding, giving empty text
 * for any failure. The archive and entry handles sit in unique_ptrs with custom deleters, so every
 * early return closes them.
 */
#include "shop/recipe_package.h"

#include "platform/gbk.h"

#include <QFile>
#include <memory>
#include <zip.h>

namespace {

struct ZipCloser
{
    // zip_discard closes the archive without writing anything back.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser
{
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

} // namespace

PackageRead read_package_entry(const QString& path, const QString& password, qint64 cap)
{
    PackageRead out;
    // The default status of PackageRead is NoPath, so this return reports it.
    if (path.isEmpty())
        return out;
    int err = 0;
    // encodeName gives the file name in the local 8-bit encoding the C library expects.
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err));
    if (!archive) {
        out.status = PackageStatus::NotAZip;
        return out;
    }

    // The entry name is compared on its raw bytes: no case folding, no code page guessing.
    static const QByteArray wanted("food.json");
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    zip_int64_t index = -1;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        // zip_get_name can return null for an entry it cannot name; such an entry is skipped.
        if (name && wanted == name) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        out.status = PackageStatus::NoEntry;
        return out;
    }

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), zip_uint64_t(index), 0, &st) != 0) {
        out.status = PackageStatus::NotAZip;
        return out;
    }
    // Only no encryption or the traditional PKWARE scheme is taken; a field missing from st.valid
    // is not checked here and is left to the read.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE &&
        st.encryption_method != ZIP_EM_TRAD_PKWARE) {
        out.status = PackageStatus::Unsupported;
        return out;
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
        out.status = PackageStatus::Unsupported;
        return out;
    }
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(cap)) {
        out.status = PackageStatus::TooLarge;
        return out;
    }

    const QByteArray pw = password.toUtf8();
    std::unique_ptr<zip_file_t, ZipFileCloser> file(
        zip_fopen_index_encrypted(archive.get(), zip_uint64_t(index), 0, pw.constData()));
    if (!file) {
        out.status = PackageStatus::BadPassword;
        return out;
    }
    QByteArray data;
    // The reservation is the declared size limited to cap; an unknown size reserves nothing.
    data.reserve(int(qMin<zip_uint64_t>((st.valid & ZIP_STAT_SIZE) ? st.size : 0, zip_uint64_t(cap))));
    char buf[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
        if (n < 0) {
            // A wrong password can pass the one-byte check and then fail on inflate or CRC.
            out.status = PackageStatus::BadPassword;
            return out;
        }
        if (n == 0)
            break;
        // With cap 8 MiB, 8 MiB less 10 KiB read and a 64 KiB chunk, the sum passes the cap and
        // the read stops as TooLarge even when the declared size was small.
        if (data.size() + n > cap) {
            out.status = PackageStatus::TooLarge;
            return out;
        }
        data.append(buf, qsizetype(n));
    }
    if (data.isEmpty()) {
        out.status = PackageStatus::EmptyEntry;
        return out;
    }
    out.status = PackageStatus::Ok;
    out.bytes = std::move(data);
    return out;
}

QString package_status_text(PackageStatus status)
{
    switch (status) {
    case PackageStatus::Ok:
        return {};
    case PackageStatus::NoPath:
        return QStringLiteral("没有选择食谱文件");
    case PackageStatus::NotAZip:
        return QStringLiteral("文件无法打开或不是食谱包");
    case PackageStatus::NoEntry:
        return QStringLiteral("包中没有 food.json");
    case PackageStatus::Unsupported:
        return QStringLiteral("食谱包的加密或压缩方式不受支持");
    case PackageStatus::TooLarge:
        // 8 MiB divided by 1 MiB shows 8.
        return QStringLiteral("包中的 food.json 太大 (超过 %1 MB)").arg(kMaxPackageEntryBytes / (1024 * 1024));
    case PackageStatus::BadPassword:
        return QStringLiteral("密码错误");
    case PackageStatus::EmptyEntry:
        return QStringLiteral("包中的 food.json 是空的");
    }
    return {};
}

QString read_food_json(const QString& path, const QString& password)
{
    const PackageRead r = read_package_entry(path, password);
    if (r.status != PackageStatus::Ok)
        return {};
    return gbk::decode(r.bytes);
}
