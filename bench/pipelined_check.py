#!/usr/bin/env python3
"""The pipelined reference for the benchmark: the mailbox check as a client
that pipelines (RFC 2449) would do it. Asks for CAPA, logs in, sends LIST,
then TOP n 0 for every message with up to WINDOW of them unanswered when the
server offers PIPELINING (one at a time otherwise), reads From, To, Subject
and whether the message is multipart/mixed from each reply, and prints the
time from connecting to the last reply (and the processor time).

usage: pipelined_check.py HOST PORT USER PASSWORD
"""
import base64
import binascii
import re
import selectors
import socket
import sys
import time

WINDOW = 100
TIMEOUT_S = 30
SHOWN_FIELDS = (b"from", b"to", b"subject", b"content-type")
FOLD = re.compile(rb"\r\n(?=[ \t])")
ENCODED_WORD = re.compile(r"=\?([^?]+)\?([bBqQ])\?([^?]*)\?=")


class Session:
    """A POP3 connection that never blocks on a full buffer: commands are
    written only as far as the socket takes them, and replies are read
    while writing (RFC 2449, section 6.6)."""

    def __init__(self, host, port):
        self.sock = socket.create_connection((host, port), timeout=TIMEOUT_S)
        # Commands go out as they are queued, not when Nagle lets them.
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.setblocking(False)
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.sock, selectors.EVENT_READ)
        self.received = bytearray()

    def exchange(self, commands, multiline, window=1, read=bytes):
        """Sends the commands, at most window of them unanswered, and returns
        what read makes of each reply, in order, as the replies come in. A
        reply is its status line and, when it is a positive multi-line one,
        the lines after it up to the "." line, joined by CR LF. An empty
        command sends nothing: it stands for the greeting."""
        replies = []
        outgoing = bytearray()
        sent = 0
        while len(replies) < len(commands):
            while sent < len(commands) and sent - len(replies) < window:
                outgoing += commands[sent]
                sent += 1
            self.selector.modify(self.sock, selectors.EVENT_READ | (selectors.EVENT_WRITE if outgoing else 0))
            events = self.selector.select(TIMEOUT_S)
            if not events:
                raise TimeoutError("no reply within %d s" % TIMEOUT_S)
            for _, mask in events:
                if mask & selectors.EVENT_WRITE:
                    del outgoing[:self.sock.send(outgoing)]
                if mask & selectors.EVENT_READ:
                    data = self.sock.recv(1 << 16)
                    if not data:
                        raise ConnectionError("the server closed the connection")
                    self.received += data
                    self.take_replies(replies, len(commands), multiline, read)
        return replies

    def take_replies(self, replies, wanted, multiline, read):
        start = 0
        while len(replies) < wanted:
            status_end = self.received.find(b"\r\n", start)
            if status_end < 0:
                break
            if not multiline or self.received.startswith(b"-", start):
                end = status_end
                next_start = status_end + 2
            else:
                end = self.received.find(b"\r\n.\r\n", status_end)
                if end < 0:
                    break
                next_start = end + 5
            replies.append(read(bytes(self.received[start:end])))
            start = next_start
        del self.received[:start]

    def command(self, text):
        reply = self.exchange([text.encode() + b"\r\n"], False)[0]
        if not reply.startswith(b"+OK"):
            raise RuntimeError("%s: %s" % (text.split()[0], reply.decode("latin-1")))
        return reply


def decode_word(match):
    charset, encoding, text = match.groups()
    try:
        if encoding in "bB":
            data = base64.b64decode(text + "=" * (-len(text) % 4))
        else:
            data = binascii.a2b_qp(text, header=True)
        return data.decode(charset.split("*")[0], "replace")
    except (ValueError, LookupError):
        return match.group(0)


def decode_words(text):
    """RFC 2047: encoded words decoded, blanks between two of them dropped."""
    parts = []
    last = 0
    for match in ENCODED_WORD.finditer(text):
        between = text[last:match.start()]
        if last == 0 or between.strip(" \t"):
            parts.append(between)
        parts.append(decode_word(match))
        last = match.end()
    parts.append(text[last:])
    return "".join(parts)


def display(raw):
    # Raw UTF-8 is read as such; anything else one character per byte.
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        text = raw.decode("latin-1")
    if "=?" in text:
        text = decode_words(text)
    return text.strip(" \t")


def header_fields(reply):
    """From, To, Subject and the multipart/mixed mark of a TOP reply, each
    field its first occurrence in the header section."""
    if reply.startswith(b"-"):
        return ("", "", "", False)
    section = reply.split(b"\r\n\r\n", 1)[0]
    found = {}
    for line in FOLD.sub(b"", section).split(b"\r\n")[1:]:
        name, colon, value = line.partition(b":")
        name = name.strip(b" \t").lower()
        if colon and name in SHOWN_FIELDS and name not in found:
            found[name] = value
    media_type = found.get(b"content-type", b"").split(b";", 1)[0]
    attachment = b"".join(media_type.split()).lower() == b"multipart/mixed"
    return (display(found.get(b"from", b"")), display(found.get(b"to", b"")),
            display(found.get(b"subject", b"")), attachment)


def main():
    host, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    start = time.perf_counter()
    start_cpu = time.process_time()
    session = Session(host, port)
    session.exchange([b""], False)
    capabilities = session.exchange([b"CAPA\r\n"], True)[0].split(b"\r\n")[1:]
    window = WINDOW if b"PIPELINING" in (line.strip().upper() for line in capabilities) else 1
    session.command("USER " + user)
    session.command("PASS " + password)
    listing = session.exchange([b"LIST\r\n"], True)[0].split(b"\r\n")[1:]
    numbers = [line.split()[0] for line in listing]
    rows = session.exchange([b"TOP " + number + b" 0\r\n" for number in numbers], True, window, header_fields)
    elapsed = time.perf_counter() - start
    cpu = time.process_time() - start_cpu
    # Left without QUIT, like the program's check and poplib_check.py.
    session.sock.close()
    print(f"elapsed_ms={elapsed * 1000:.1f} cpu_ms={cpu * 1000:.1f} rows={len(rows)} window={window}")


if __name__ == "__main__":
    main()
