/*
 * Lets GoogleTest print Qt strings, byte arrays and string lists as quoted or bracketed text,
 * through PrintTo overloads it picks by argument type.
 */
#pragma once

#include <ostream>

#include <QByteArray>
#include <QString>
#include <QStringList>

// Failures print text instead of bytes.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << '"' << b.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}
