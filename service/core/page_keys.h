#pragma once

#include "db.h"
#include "sql_guard.h"

#include <cstddef>
#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace svc {

class Budget;

/** When the remembered page keys serve a page. */
struct PageKeyOptions
{
    uint64_t fromRows = 2000;       ///< views of at least this many rows; 0: never
    uint64_t readFromOffset = 200;  ///< the first page this deep reads the keys (nearer pages are cheap)
    size_t memoryBytes = 32u << 20; ///< the keys of all views together
};

/**
 * Remembered seek keys of the pages of large views. For one view (a select over a table with a
 * one-column key, with its condition) in one sort order, the keys of all its rows are read once,
 * in the order of the statement with the key as its last sort item, and kept under the exact
 * text of that key statement together with the server's write counters (Db::writeState, as the
 * remembered row counts). While the counters stand still, any page of that view and order is
 * read by its keys alone -
 *   SELECT cols FROM t WHERE (condition) AND key IN (the page's keys) ORDER BY (the same order)
 * - the same rows in the same order as the page read with LIMIT and OFFSET, at the cost of the
 * page's own rows, however deep the page and whether or not the sort column has an index. A
 * write to any table of the server, by the service or anyone else, moves the counters, and the
 * next page of the view reads its keys anew, so the keys are never older than the data. Several
 * services on one database see the same counters.
 *
 * Bounded: the least recently used views go first when the keys of all views would pass
 * memoryBytes, and a view whose keys alone would take more than a quarter of it is never
 * remembered (its pages are read as usual). Thread-safe.
 */
class PageKeys
{
public:
    /// The memory all worker threads of the process share.
    static PageKeys& shared();

    /**
     * Rows [start, start + size) of the select `st` read through the remembered keys of its view
     * and order, reading the keys first when they are not remembered or older than the data and
     * the page is at least readFromOffset rows deep.
     * `st` has its key as a sort item (withKeyTieBreak) and no LIMIT of its own; `viewRows` is the
     * view's row count. nullopt when the page is not for the remembered keys (a small view,
     * another statement shape, keys that could not be read or do not fit), and the caller reads
     * it as usual.
     */
    std::optional<DbResult> readPage(Db& db, const Statement& st, const TableInfo& table, uint64_t start, uint64_t size,
                                     uint64_t viewRows, const PageKeyOptions& options, const Budget& budget);

    /// Forgets every remembered view.
    void forget();

    struct Stats
    {
        uint64_t served = 0;   ///< pages read by remembered keys
        uint64_t readKeys = 0; ///< key lists read from the database
        size_t views = 0;      ///< views remembered now
        size_t bytes = 0;      ///< their keys, in bytes
    };
    Stats stats();

private:
    /** The keys of one view and order, one after the other in `text`. */
    struct Keys
    {
        std::string state;          ///< Db::writeState() when they were read
        std::string text;           ///< the keys, concatenated
        std::vector<uint32_t> ends; ///< end of key i in text
        size_t bytes() const { return text.size() + ends.size() * sizeof(uint32_t); }
        size_t count() const { return ends.size(); }
        std::string key(size_t i) const
        {
            const size_t from = i ? ends[i - 1] : 0;
            return text.substr(from, ends[i] - from);
        }
    };
    using Lru = std::list<std::string>;
    struct Entry
    {
        std::shared_ptr<const Keys> keys;
        Lru::iterator use;
    };

    std::shared_ptr<const Keys> find(const std::string& sql, const std::string& state);
    /// Reads the keys of a view (or waits for the request that reads them now) and keeps them.
    std::shared_ptr<const Keys> readKeys(Db& db, const std::string& sql, const std::string& state,
                                         const PageKeyOptions& options, const Budget& budget);
    void keep(const std::string& sql, std::shared_ptr<const Keys> keys, size_t memoryBytes);

    std::mutex m_lock;
    std::unordered_map<std::string, Entry> m_views; ///< key statement -> keys
    Lru m_lru;                                      ///< key statements, most recently used first
    /// Keys being read now: key statement -> (write state, the keys when read).
    std::unordered_map<std::string, std::pair<std::string, std::shared_future<std::shared_ptr<const Keys>>>> m_reading;
    size_t m_bytes = 0;
    uint64_t m_served = 0;
    uint64_t m_readKeys = 0;
};

} // namespace svc
