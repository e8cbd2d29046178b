#pragma once

#include <QString>
#include <QStringList>

// File names compare the way the platform's file system compares them.
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
inline constexpr Qt::CaseSensitivity FileNameCase = Qt::CaseInsensitive;
#else
inline constexpr Qt::CaseSensitivity FileNameCase = Qt::CaseSensitive;
#endif

// Whether hidden files count as found: the chooser never shows them, but a
// save must not replace one without asking.
enum class HiddenFiles { Skip, Include };

// Whether "*" or "?" occurs in text.
bool HasWildcards(const QString &text);

// The normal files of folder (not folders, not system files, hidden ones as
// asked) whose names match pattern as in a file search, sorted by name. Only '*' and '?' are
// wildcards, and a trailing ".*" also matches a name without an extension,
// so "*.*" matches every name.
QStringList NormalFilesMatching(const QString &folder, const QString &pattern,
                                HiddenFiles hidden = HiddenFiles::Skip);

// True when at least one normal file exists at path; its last part may hold
// wildcards.
bool NormalFileExists(const QString &path, HiddenFiles hidden = HiddenFiles::Skip);
