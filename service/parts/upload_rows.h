#pragma once

// The rows of an upload field: a JSON array of flat objects whose members are strings or
// numbers (the client's food and price rows), read in one pass. Only the members the service
// asks for are kept, so memory stays a small multiple of the field; nesting deeper than a row
// object is refused at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace svc::parts {

/** The rows of an upload field, with the wanted members of each. */
class UploadRows
{
public:
    /** One row: the wanted members it has, by their position in the wanted names. */
    class Row
    {
    public:
        /// The member as text (strings decoded, numbers as written); empty when absent, null,
        /// true or false.
        const std::string& value(size_t wanted) const;
        /// The same by the member's name (one of the wanted names, ASCII case ignored).
        const std::string& value(std::string_view name) const;
        bool has(size_t wanted) const;

    private:
        friend class UploadRows;
        const std::vector<std::string>* m_names = nullptr; ///< the wanted names, lower case
        std::vector<std::pair<uint16_t, std::string>> m_members;
    };

    UploadRows() : m_names(std::make_unique<std::vector<std::string>>()) {}

    /// Reads text (which must be valid UTF-8) keeping the members named in `wanted` (compared
    /// without regard to ASCII case; the first of two equal names counts). An empty text is no
    /// rows. False with a short reason when it is not an array of flat objects.
    bool parse(std::string_view text, const std::vector<std::string>& wanted, std::string& error);

    size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    const Row& operator[](size_t i) const { return m_rows[i]; }
    std::vector<Row>::const_iterator begin() const { return m_rows.begin(); }
    std::vector<Row>::const_iterator end() const { return m_rows.end(); }

private:
    std::unique_ptr<std::vector<std::string>> m_names; ///< stays in place when the rows move
    std::vector<Row> m_rows;
};

/// A plain decimal number as the uploads accept it: [+-] digits [. digits] or [+-] . digits,
/// with an optional exponent e[+-]digits. Linear in the text.
bool isPlainNumber(std::string_view text);

/** What a number column can hold. */
struct NumberColumn
{
    enum Kind { Integer, Decimal, Float };
    Kind kind = Float;
    int precision = 0; ///< Integer, Decimal: the digits in all (Decimal: with the scale)
    int scale = 0;     ///< Decimal: digits after the point
};

/// True when a plain number fits the column: its integer digits (leading zeros aside) stay
/// within precision - scale, an integer column takes no fraction, and the whole text (a
/// float's included) is at most 64 characters.
bool numberFits(std::string_view text, const NumberColumn& column);

} // namespace svc::parts
