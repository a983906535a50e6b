#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class TMultiLineTabBar;
class TPageControl;

// One tab page. Creating it adds it as the last page of its control;
// deleting it removes it there and frees the widgets placed on it.
class TTabSheet : public QWidget
{
    Q_OBJECT
public:
    explicit TTabSheet(TPageControl *owner);
    ~TTabSheet() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    // The hint text; never shown.
    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint) { m_hint = hint; }
    int PageIndex() const;

private:
    friend class TPageControl;
    TPageControl *m_control;
    QString m_caption;
    QString m_hint;
};

// Pages with a tab each; the tabs wrap onto as many rows as they need.
// The focus stays with the documents: a click on a tab gives it to that
// page, and a page that replaces the one holding it takes it over, so it
// never moves on to the next control. The tabs take the focus from the
// keyboard (Tab) only; Ctrl+Tab and Ctrl+Shift+Tab choose the next and the
// previous page from anywhere inside the control.
class TPageControl : public QWidget
{
    Q_OBJECT
public:
    explicit TPageControl(QWidget *parent = nullptr);
    ~TPageControl() override;

    int PageCount() const { return int(m_pages.size()); }
    TTabSheet *Pages(int index) const { return m_pages.value(index); }
    // None while no page is selected (after the selected page was freed).
    TTabSheet *ActivePage() const { return m_active; }
    int ActivePageIndex() const { return int(m_pages.indexOf(m_active)); }
    void SetActivePage(TTabSheet *page);
    // Selects the next page, or backwards the previous one, wrapping at the
    // ends; with no page selected, the first (forwards) or last (backwards).
    void SelectNextPage(bool goForward);
    // Paints whatever needs painting now.
    void Update() { repaint(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class TTabSheet;
    void insertPage(TTabSheet *page);
    void removePage(TTabSheet *page);
    void selectPage(TTabSheet *page, bool focusPage);
    void relayout();
    QRect pageArea() const;

    QList<TTabSheet *> m_pages;
    TTabSheet *m_active = nullptr;
    TMultiLineTabBar *m_tabs;
    // The page that held the focus was freed: the next page selected takes it.
    bool m_focusLeftWithPage = false;
};
