#pragma once

#include <QString>
#include <QStringList>

// File names compare the way the platform's file system compares them.
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
inline constexpr Qt::CaseSensitivity FileNameCase = Qt::CaseInsensitive;
#else
inline constexpr Qt::CaseSensitivity FileNameCase = Qt::CaseSensitive;
#endif

// Matches a name the way a file search does: '*' is any run of characters,
// '?' one character, everything else is literal, and a trailing ".*" also
// matches a name without an extension (so "*.*" matches every name).
bool MatchesFilePattern(const QString &name, const QString &pattern);

// The normal files of folder (not folders, not hidden, not system) whose names
// match pattern, sorted by name.
QStringList NormalFilesMatching(const QString &folder, const QString &pattern);

// True when at least one normal file exists at path; its last part may hold
// wildcards.
bool NormalFileExists(const QString &path);
