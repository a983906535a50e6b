#pragma once

#include <QWidget>

class QTextLayout;

// Plain text over as many lines as its width needs, broken at word
// boundaries and, where a word is wider than the line (a long file name),
// inside the word: a word-wrapped QLabel cuts such a word at its edge.
class TWrappedText : public QWidget
{
public:
    explicit TWrappedText(QWidget *parent = nullptr);

    void SetText(const QString &text);
    QString Text() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the text out in lines of `width`; returns the height they take.
    qreal layOut(QTextLayout &layout, int width) const;

    QString m_text;
};
