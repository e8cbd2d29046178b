#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// One reply of a POP3 server, viewed in the bytes it came in.
struct Reply {
    bool positive;
    // The status line without its CR LF.
    std::string_view status;
    // A multi-line reply's lines up to its "." line, each with its CR LF, dot-stuffing left in.
    std::string_view body;
};

// The bytes a POP3 server sent, read straight into one growing buffer and
// cut into replies in order, never copied.
class ReplyStream {
public:
    // Room at the end of the buffer for at least minimum more bytes.
    std::span<char> space(std::size_t minimum);
    void added(std::size_t count) { m_end += count; }

    // The next reply when it is all in; multiLine says whether a positive one
    // runs to a "." line. Its views hold until the next space().
    std::optional<Reply> next(bool multiLine);

private:
    std::vector<char> m_buffer;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
    // Where the search for the end of the reply at m_start goes on: a large
    // reply comes in many reads and is not searched again from its start.
    std::size_t m_searchFrom = 0;
};
