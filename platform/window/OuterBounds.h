#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

// Keeps a top-level window at the outer bounds it was given, frame and
// caption bar included (the frame as FrameMargins tells it). A window
// manager's frame is known only once the window has been mapped, so bounds
// given before then are given again as soon as the frame is known (or
// changes), until something else resizes the window (the user, maximising).
class TOuterBounds : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // The one of `window`, made on first use.
    static TOuterBounds &Of(QWidget *window);

    // The bounds being kept, or else the window's present outer bounds.
    QRect Bounds() const;
    void SetBounds(const QRect &bounds);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    explicit TOuterBounds(QWidget *window);
    void apply();

    QWidget *m_window;
    QRect m_bounds;
    bool m_keeping = false;
    bool m_applying = false;
    // The frame and the inner size that the bounds were last applied with.
    QMargins m_frame;
    QSize m_inner;
};
