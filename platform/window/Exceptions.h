#pragma once

#include <QString>

#include <exception>

// Errors raised by the platform layer. A command that meets one ends there;
// the routing shows its message in the standard error box.
class Exception : public std::exception
{
public:
    explicit Exception(QString message) : m_message(std::move(message)) {}
    const QString &Message() const { return m_message; }
    const char *what() const noexcept override { return "Tovik platform error"; }

private:
    QString m_message;
};

// Ends a command silently: the user already knows why (a dialog cancelled).
class EAbort : public Exception
{
public:
    EAbort() : Exception(QString()) {}
};

// A file that cannot be opened for reading, or not read.
class EFOpenError : public Exception
{
public:
    using Exception::Exception;
};

// A file that cannot be created or written.
class EFCreateError : public Exception
{
public:
    using Exception::Exception;
};

// A print job that cannot be started.
class EPrinterError : public Exception
{
public:
    using Exception::Exception;
};

// An input/output error on the settings file.
class EInOutError : public Exception
{
public:
    using Exception::Exception;
};
