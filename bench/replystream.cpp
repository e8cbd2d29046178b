/*
 * Cuts a POP3 server's replies out of one buffer. The socket reads into space() and reports how
 * many bytes came with added(). next() returns views of the complete reply at m_start and moves
 * m_start past it. space() reclaims room by moving unread bytes to the front only when the tail is
 * too short; this is why next()'s views last only until the next space(). m_searchFrom lets a long
 * multi-line reply be searched only in bytes not searched before.
 */
#include "replystream.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view MultiLineEnd = "\r\n.\r\n";

// Offset of needle in data[from, to), or std::string_view::npos.
std::size_t Find(const std::vector<char> &data, std::size_t from, std::size_t to, std::string_view needle)
{
    // A range shorter than the needle cannot hold it, and an empty range is refused here.
    if (to < from + needle.size())
        return std::string_view::npos;
    const void *found = memmem(data.data() + from, to - from, needle.data(), needle.size());
    return found ? std::size_t(static_cast<const char *>(found) - data.data()) : std::string_view::npos;
}

} // namespace

std::span<char> ReplyStream::space(std::size_t minimum)
{
    if (m_buffer.size() - m_end < minimum) {
        // What is taken goes first; the buffer grows only for a reply longer than it.
        std::memmove(m_buffer.data(), m_buffer.data() + m_start, m_end - m_start);
        m_end -= m_start;
        // m_searchFrom moves with the data: m_start 100 and m_searchFrom 150 become 0 and 50.
        // min() keeps it from going below zero.
        m_searchFrom -= std::min(m_searchFrom, m_start);
        m_start = 0;
        if (m_buffer.size() - m_end < minimum)
            m_buffer.resize(std::max(m_end + minimum, 4 * minimum));
    }
    return {m_buffer.data() + m_end, m_buffer.size() - m_end};
}

std::optional<Reply> ReplyStream::next(bool multiLine)
{
    const std::size_t statusEnd = Find(m_buffer, m_start, m_end, LineEnd);
    if (statusEnd == std::string_view::npos)
        return std::nullopt;
    const std::string_view status(m_buffer.data() + m_start, statusEnd - m_start);
    // Only "+OK" counts as positive; a negative reply is one line even where multiLine is set.
    const bool positive = status.starts_with("+OK");
    Reply reply{positive, status, {}};
    if (!multiLine || !positive) {
        m_start = statusEnd + LineEnd.size();
        m_searchFrom = m_start;
        return reply;
    }
    // From the status line's own CR LF, so that an empty body is found too.
    const std::size_t from = std::max(m_searchFrom, statusEnd);
    const std::size_t end = Find(m_buffer, from, m_end, MultiLineEnd);
    if (end == std::string_view::npos) {
        // The last four bytes stay in the next search, so a terminator split across two reads is
        // still found. With m_end at 1000, the search goes on from 996, never before from.
        m_searchFrom = m_end - std::min(m_end - from, MultiLineEnd.size() - 1);
        return std::nullopt;
    }
    const std::size_t bodyStart = statusEnd + LineEnd.size();
    // The body keeps its last line's CR LF. For "+OK\r\n.\r\n", end equals statusEnd and the body
    // is empty.
    reply.body = std::string_view(m_buffer.data() + bodyStart, end + LineEnd.size() - bodyStart);
    m_start = end + MultiLineEnd.size();
    m_searchFrom = m_start;
    return reply;
}
