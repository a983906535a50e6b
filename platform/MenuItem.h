#pragma once

#include <QAction>

// A menu entry. Its hint is kept apart from the caption and never shown.
class TMenuItem : public QAction
{
    Q_OBJECT
public:
    TMenuItem(const QString &name, const QString &caption, QObject *parent)
        : QAction(caption, parent)
    {
        setObjectName(name);
        if (caption == QLatin1String("-"))
            setSeparator(true);
    }

    QString Caption() const { return text(); }
    void SetCaption(const QString &caption) { setText(caption); }
    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint) { m_hint = hint; }

private:
    QString m_hint;
};
