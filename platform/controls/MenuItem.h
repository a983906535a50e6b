#pragma once

#include <QAction>

// A menu entry. Its hint is kept apart from the caption and never shown;
// its tip is shown on demand.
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
    // Text shown whole where the caption may be cut: the entry's tooltip
    // (where its menu shows tooltips) and status tip.
    QString Tip() const { return statusTip(); }
    void SetTip(const QString &tip)
    {
        setToolTip(tip);
        setStatusTip(tip);
    }

private:
    QString m_hint;
};
