/*
 * Takes From, To and Subject from a message's header section, line by line up to the first empty
 * line. Names match regardless of case, only the first occurrence of each is kept, and folded
 * continuation lines are added to the field they follow. Lines may end in CRLF or in LF alone.
 */
#include "headerscan.h"

#include <cstring>
#include <iterator>

namespace {

bool SameName(std::string_view name, std::string_view lowerCase)
{
    if (name.size() != lowerCase.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Setting bit 0x20 turns ASCII capitals to lower case, so "From" and "FROM" both match
        // "from"; lowerCase must already be lower case.
        if ((name[i] | 0x20) != lowerCase[i])
            return false;
    }
    return true;
}

struct ShownName {
    std::string_view lowerCase;
    // A pointer to the ShownFields member this name fills.
    std::string ShownFields::*field;
};
constexpr ShownName ShownNames[] = {
    {"from", &ShownFields::from}, {"to", &ShownFields::to}, {"subject", &ShownFields::subject}};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

ShownFields ScanShownFields(std::string_view section)
{
    ShownFields fields;
    std::string *field = nullptr; // the field whose continuation lines follow, if shown
    bool seen[std::size(ShownNames)] = {};
    std::size_t position = 0;
    while (position < section.size()) {
        const char *lineFeed =
            static_cast<const char *>(std::memchr(section.data() + position, '\n', section.size() - position));
        const std::size_t end = lineFeed ? std::size_t(lineFeed - section.data()) : section.size();
        std::string_view line = section.substr(position, end - position);
        // Without a line feed this moves past the end, ending the loop after the last line.
        position = end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // An empty line ends the header section; the body is never read.
        if (line.empty())
            break;
        // A continuation line is appended whole, its leading blank included: "Subject: a" followed
        // by " b" gives "a b".
        if (IsBlank(line.front())) {
            if (field)
                field->append(line);
            continue;
        }
        // Continuation lines after an unshown or repeated field are dropped.
        field = nullptr;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        std::size_t index = 0;
        while (index < std::size(ShownNames) && !SameName(name, ShownNames[index].lowerCase))
            ++index;
        // A repeated name keeps its first value.
        if (index == std::size(ShownNames) || seen[index])
            continue;
        seen[index] = true;
        field = &(fields.*ShownNames[index].field);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && IsBlank(value.front()))
            value.remove_prefix(1);
        // Leading blanks are removed and trailing ones kept.
        field->assign(value);
    }
    return fields;
}
