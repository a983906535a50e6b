#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class TMultiLineTabBar;
class TPageControl;

// One tab page. Creating it adds it as the last page of its control;
// deleting it removes it there and frees the widgets placed on it. The
// controls placed on it bear its caption as their accessible name.
class TTabSheet : public QWidget
{
    Q_OBJECT
public:
    explicit TTabSheet(TPageControl *owner);
    ~TTabSheet() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    // The hint text: the path of the page's file, which its tab shows as its
    // tooltip, as a file name (bytes that are not UTF-8 as escapes).
    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint);
    // A line that the tooltip shows under the path (the document's encoding,
    // where it is not UTF-8); none when empty.
    QString HintNote() const { return m_hintNote; }
    void SetHintNote(const QString &note);
    // The mark of unsaved changes beside the caption on the tab.
    bool ChangedMark() const { return m_changedMark; }
    void SetChangedMark(bool changed);
    // The text of a notice open inside the page (empty: none), which the
    // tab's tooltip and its description for assistive technology give
    // after the path.
    QString Notice() const { return m_notice; }
    void SetNotice(const QString &notice);
    int PageIndex() const;

protected:
    void childEvent(QChildEvent *event) override;

private:
    friend class TPageControl;
    TPageControl *m_control;
    QString m_caption;
    QString m_hint;
    QString m_hintNote;
    QString m_notice;
    bool m_changedMark = false;
};

// Pages with a tab each; the tabs wrap onto as many rows as they need.
// The tabs take the focus from the keyboard (Tab); a left click on a tab
// selects its page and gives the page the focus; a right click, or a click
// beside the tabs, leaves it where it was.
// A page that replaces the one holding the focus takes it over, so it never
// moves on to the next control. Ctrl+Tab and Ctrl+Shift+Tab choose the next
// and the previous page from anywhere inside the control.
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
