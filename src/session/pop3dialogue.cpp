#include "session/pop3dialogue.h"

namespace {
const QString LoneDot = QStringLiteral(".\r\n");
// Marks where a truncated reply was cut.
const QString CutLine = QStringLiteral("[...]\r\n");
// A truncated reply is still read to its end, but not forever: past this
// many times its budget the server is taken for broken.
constexpr qsizetype DiscardFactor = 16;
constexpr qsizetype ReservedChars = 2048;

template <typename Line> bool EndsReply(const ReplyShape &shape, const Line &line)
{
    return line == LoneDot || (shape.endsOnAnyDot && line.startsWith(u'.'));
}
} // namespace

Pop3Dialogue::Pop3Dialogue(Writer write)
    : m_write(std::move(write))
{
}

CommandHandle Pop3Dialogue::Begin()
{
    End();
    m_listening = true;
    m_completed = 0;
    m_fault = Fault::None;
    m_faultLine.clear();
    auto greeting = std::make_shared<Pop3Command>();
    m_pending.push_back(greeting);
    return greeting;
}

void Pop3Dialogue::End()
{
    m_pending.clear();
    m_listening = false;
}

CommandHandle Pop3Dialogue::Send(const QString &line, const ReplyShape &shape)
{
    auto command = std::make_shared<Pop3Command>();
    command->line = line;
    command->shape = shape;
    if (!m_listening || broken())
        return command;
    m_pending.push_back(command);
    m_write(line);
    return command;
}

void Pop3Dialogue::Take(QLatin1StringView line)
{
    take(line);
}

void Pop3Dialogue::Take(const QString &line)
{
    take(line);
}

// A reply is copied into its text as it comes, so a line straight from the
// socket is converted once, there; it becomes a string of its own only
// where it is kept (a status line, a fault) or handed on.
template <typename Line> void Pop3Dialogue::take(const Line &line)
{
    if (!m_listening || broken())
        return;
    if (m_pending.empty()) {
        breakOff(Fault::UnexpectedLine, QString(line));
        return;
    }
    Pop3Command &command = *m_pending.front();
    if (command.lines == 0) {
        // Every reply opens with +OK, -ERR or an AUTH challenge "+ "; a
        // line that cannot open one means the replies are out of step.
        if (!line.startsWith(u'+') && !line.startsWith(u'-')) {
            breakOff(Fault::UnexpectedLine, QString(line));
            return;
        }
        command.lines = 1;
        command.chars = line.size();
        command.status = QString(line);
        if (command.shape.keepText) {
            // Grown once to the size most replies need instead of line by line.
            if (command.shape.multiLine && command.positive())
                command.text.reserve(qMin(command.shape.maxChars, ReservedChars));
            command.text += line;
        }
        if (!command.shape.multiLine || !command.positive())
            complete();
        return;
    }
    if (EndsReply(command.shape, line)) {
        if (command.shape.keepText)
            command.text += line;
        complete();
        return;
    }
    takeDataLine(command, line);
}

template <typename Line> void Pop3Dialogue::takeDataLine(Pop3Command &command, const Line &line)
{
    const ReplyShape &shape = command.shape;
    const bool overLines = shape.maxLines > 0 && command.lines >= shape.maxLines;
    const bool overChars = shape.maxChars > 0 && command.chars + line.size() > shape.maxChars;
    const bool pastCut = command.truncated;
    if (overLines || overChars || pastCut) {
        if (shape.overflow == ReplyShape::Overflow::EndSession) {
            breakOff(Fault::ReplyTooLong, QString(line));
            return;
        }
        if (!command.truncated) {
            command.truncated = true;
            command.text += CutLine;
        }
        command.dropped += line.size();
        if (command.dropped > shape.maxChars * DiscardFactor)
            breakOff(Fault::ReplyTooLong, QString(line));
        return;
    }
    ++command.lines;
    command.chars += line.size();
    if (shape.keepText)
        command.text += line;
    if (command.onDataLine)
        command.onDataLine(QString(line));
}

void Pop3Dialogue::complete()
{
    const CommandHandle command = std::move(m_pending.front());
    m_pending.pop_front();
    ++m_completed;
    command->complete = true;
    if (command->onComplete)
        command->onComplete(*command);
}

void Pop3Dialogue::breakOff(Fault fault, const QString &line)
{
    m_fault = fault;
    m_faultLine = line;
    m_pending.clear();
}
