#pragma once

#include <QtGlobal>

#include <array>
#include <functional>

// The unsaved-changes flag of each slot of the document table: 1 while the
// document has changes that are not saved, else 0. Every write of a flag is
// also passed to `Show`, so that what the window shows of it (the mark on
// the document's tab) follows the flag exactly, whichever code writes it.
template <int Slots> class TChangedFlags
{
public:
    // The flag of one slot, read and written as a number.
    class Flag
    {
    public:
        operator quint8() const { return m_flags.m_values[m_slot]; }
        Flag &operator=(quint8 value)
        {
            m_flags.m_values[m_slot] = value;
            if (m_flags.Show)
                m_flags.Show(m_slot, value != 0);
            return *this;
        }
        Flag &operator=(const Flag &other) { return *this = quint8(other); }

    private:
        friend class TChangedFlags;
        Flag(TChangedFlags &flags, int slot) : m_flags(flags), m_slot(slot) {}
        TChangedFlags &m_flags;
        int m_slot;
    };

    Flag operator[](int slot) { return Flag(*this, slot); }
    quint8 operator[](int slot) const { return m_values[slot]; }
    auto begin() const { return m_values.cbegin(); }
    auto end() const { return m_values.cend(); }

    std::function<void(int slot, bool changed)> Show;

private:
    std::array<quint8, Slots> m_values{};
};
