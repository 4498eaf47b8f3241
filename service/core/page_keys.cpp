#include "page_keys.h"

#include "context.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace svc {

namespace {

/// Bytes a view's keys take at least per row (the offset of each key and a short key).
constexpr size_t kBytesPerKeyAtLeast = sizeof(uint32_t) + 4;

/// The select of the keys alone, in the statement's order: the text the keys are kept under.
std::string keyStatement(const Statement& st, const TableInfo& table)
{
    Statement keys = st;
    keys.star = false;
    keys.columns = {table.key[0]};
    return generate(keys);
}

/// `st` restricted to the rows whose key is one of `keys`, in its own order, without a limit.
std::string pageStatement(const Statement& st, const TableInfo& table, std::vector<Literal> keys)
{
    Cond in;
    in.kind = Cond::In;
    in.left.isColumn = true;
    in.left.column = table.key[0];
    in.values = std::move(keys);
    Statement page = st;
    page.limit.reset();
    page.offset.reset();
    if (!page.where) {
        page.where = std::move(in);
    } else if (page.where->kind == Cond::And) {
        page.where->children.push_back(std::move(in));
    } else {
        Cond both;
        both.kind = Cond::And;
        both.children = {std::move(*page.where), std::move(in)};
        page.where = std::move(both);
    }
    return generate(page);
}

} // namespace

PageKeys& PageKeys::shared()
{
    static PageKeys keys;
    return keys;
}

std::shared_ptr<const PageKeys::Keys> PageKeys::find(const std::string& sql, const std::string& state)
{
    std::lock_guard guard(m_lock);
    const auto it = m_views.find(sql);
    if (it == m_views.end())
        return nullptr;
    if (it->second.keys->state != state) {
        // Older than the data: gone for good, the next read keeps the new keys.
        m_bytes -= it->second.keys->bytes();
        m_lru.erase(it->second.use);
        m_views.erase(it);
        return nullptr;
    }
    m_lru.splice(m_lru.begin(), m_lru, it->second.use);
    return it->second.keys;
}

void PageKeys::keep(const std::string& sql, std::shared_ptr<const Keys> keys, size_t memoryBytes)
{
    std::lock_guard guard(m_lock);
    ++m_readKeys;
    if (keys->bytes() > memoryBytes / 4)
        return;
    if (const auto it = m_views.find(sql); it != m_views.end()) {
        m_bytes -= it->second.keys->bytes();
        m_lru.erase(it->second.use);
        m_views.erase(it);
    }
    while (!m_lru.empty() && m_bytes + keys->bytes() > memoryBytes) {
        const auto old = m_views.find(m_lru.back());
        m_bytes -= old->second.keys->bytes();
        m_views.erase(old);
        m_lru.pop_back();
    }
    m_lru.push_front(sql);
    m_bytes += keys->bytes();
    m_views.emplace(sql, Entry{std::move(keys), m_lru.begin()});
}

std::optional<DbResult> PageKeys::readPage(Db& db, const Statement& st, const TableInfo& table, uint64_t start,
                                           uint64_t size, uint64_t viewRows, const PageKeyOptions& options,
                                           const Budget& budget)
{
    if (options.fromRows == 0 || viewRows < options.fromRows || st.limit || st.offset || size == 0 ||
        !orderedByKey(st, table) || viewRows > options.memoryBytes / 4 / kBytesPerKeyAtLeast)
        return std::nullopt;
    const std::string sql = keyStatement(st, table);
    const std::optional<std::string> state = db.writeState();
    if (!state)
        return std::nullopt;
    std::shared_ptr<const Keys> keys = find(sql, *state);
    if (!keys && start >= options.readFromOffset)
        keys = readKeys(db, sql, *state, options, budget);
    if (!keys)
        return std::nullopt;
    DbResult page;
    if (start >= keys->count()) {
        page.ok = true; // past the last row: no rows, as the statement with its offset gives
        return page;
    }
    const size_t end = size_t(std::min<uint64_t>(keys->count(), start + size));
    const int keyColumn = table.find(table.key[0]);
    const bool numeric = keyColumn >= 0 && table.numeric[size_t(keyColumn)];
    std::vector<Literal> values;
    values.reserve(end - size_t(start));
    for (size_t i = size_t(start); i < end; ++i)
        values.push_back({numeric ? Literal::Number : Literal::Text, keys->key(i)});
    page = db.query(pageStatement(st, table, std::move(values)), SIZE_MAX, budget.remainingSeconds());
    // Every key must find its row; anything else (a key that does not read back as written)
    // leaves the page to the usual statement.
    if (!page.ok || page.rows.size() != end - size_t(start))
        return std::nullopt;
    std::lock_guard guard(m_lock);
    ++m_served;
    return page;
}

std::shared_ptr<const PageKeys::Keys> PageKeys::readKeys(Db& db, const std::string& sql, const std::string& state,
                                                         const PageKeyOptions& options, const Budget& budget)
{
    // Requests that need the same keys at the same time wait for the one that reads them.
    std::promise<std::shared_ptr<const Keys>> promise;
    std::shared_future<std::shared_ptr<const Keys>> reading;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_reading.find(sql);
        if (it != m_reading.end() && it->second.first == state) {
            reading = it->second.second;
        } else {
            m_reading[sql] = {state, promise.get_future().share()};
        }
    }
    if (reading.valid()) {
        const auto wait = std::chrono::duration<double>(std::max(0.0, budget.remainingSeconds()));
        return reading.wait_for(wait) == std::future_status::ready ? reading.get() : nullptr;
    }
    std::shared_ptr<Keys> read;
    // One pass over the view's keys in its order; rows beyond the bound mean the keys would not
    // be kept anyway.
    const size_t most = options.memoryBytes / 4 / kBytesPerKeyAtLeast;
    const DbResult r = db.query(sql, most, budget.remainingSeconds());
    if (r.ok && !r.truncated) {
        read = std::make_shared<Keys>();
        read->state = state;
        read->ends.reserve(r.rows.size());
        for (const auto& row : r.rows) {
            if (row.empty() || !row[0] || read->text.size() + row[0]->size() > std::numeric_limits<uint32_t>::max()) {
                read.reset();
                break;
            }
            read->text += *row[0];
            read->ends.push_back(uint32_t(read->text.size()));
        }
    }
    if (read)
        keep(sql, read, options.memoryBytes);
    {
        std::lock_guard guard(m_lock);
        if (const auto it = m_reading.find(sql); it != m_reading.end() && it->second.first == state)
            m_reading.erase(it);
    }
    promise.set_value(read);
    return read;
}

void PageKeys::forget()
{
    std::lock_guard guard(m_lock);
    m_views.clear();
    m_lru.clear();
    m_bytes = 0;
}

PageKeys::Stats PageKeys::stats()
{
    std::lock_guard guard(m_lock);
    return {m_served, m_readKeys, m_views.size(), m_bytes};
}

} // namespace svc
