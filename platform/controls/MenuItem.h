#pragma once

#include <QAction>

// A menu entry. Its hint is kept apart from the caption and never shown.
// The caption "-" makes a separator: a plain line, with no text beside it.
class TMenuItem : public QAction
{
    Q_OBJECT
public:
    TMenuItem(const QString &name, const QString &caption, QObject *parent) : QAction(parent)
    {
        setObjectName(name);
        SetCaption(caption);
    }

    QString Caption() const { return isSeparator() ? QStringLiteral("-") : text(); }
    void SetCaption(const QString &caption)
    {
        const bool separator = caption == QLatin1String("-");
        setSeparator(separator);
        setText(separator ? QString() : caption);
    }
    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint) { m_hint = hint; }

private:
    QString m_hint;
};
