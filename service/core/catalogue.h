#pragma once

#include <string>
#include <vector>

namespace svc {

/** One column of a listing: the table column, its caption and its design width. */
struct ListingColumn
{
    std::string field;
    std::string caption;
    int width = 0;
};

/** The columns and title of a table's PDF listing: the captions the client's windows show. */
struct Listing
{
    std::string title;
    std::vector<ListingColumn> columns; ///< empty: list every column under its own name
};

/// The listing of a table; `condition` tells personal from kindergarten accounts in "school".
Listing listingFor(const std::string& table, const std::string& condition);

} // namespace svc
