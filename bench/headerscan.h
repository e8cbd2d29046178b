#pragma once

#include <string>
#include <string_view>

// What a list row shows of a message's header section.
struct ShownFields {
    std::string from;
    std::string to;
    std::string subject;
};

// From, To and Subject of a header section (lines ending in CR LF, up to the
// empty line): each the first of its name, unfolded, leading blanks dropped,
// encoded words left as they are.
ShownFields ScanShownFields(std::string_view section);
