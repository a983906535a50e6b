// The two switches and the font size.
#include "sessions/Commands.h"

#include "platform/CheckBox.h"

namespace {

class TSwitch : public TStep
{
public:
    explicit TSwitch(const TSessionModel &) { m_wrap = *rc::gen::arbitrary<bool>(); }
    std::string Story() const override { return m_wrap ? "Click Wordwrap" : "Click Print dialog"; }

protected:
    void Change(TSessionModel &model) const override
    {
        bool &on = m_wrap ? model.Wrap : model.PrintDialog;
        on = !on;
    }
    void Do(const TSessionModel &, TSession &session) const override
    {
        TForm1 &form = *session.Fixture.form;
        (m_wrap ? form.CheckBox1 : form.CheckBox2)->click();
    }

private:
    bool m_wrap = true;
};

class TFontSize : public TStep
{
public:
    explicit TFontSize(const TSessionModel &model)
    {
        checkPreconditions(model);
        m_larger = *rc::gen::arbitrary<bool>();
    }
    void checkPreconditions(const TSessionModel &model) const override
    {
        Pre(model.ActiveDoc() != nullptr);
    }
    std::string Story() const override
    {
        return m_larger ? "Click the font size's up arrow" : "Click the font size's down arrow";
    }

protected:
    void Change(TSessionModel &model) const override
    {
        int &size = model.Docs[size_t(model.Active)].FontSize;
        size = m_larger ? std::min(72, size + 2) : std::max(8, size - 2);
    }
    void Do(const TSessionModel &, TSession &session) const override
    {
        TForm1 &form = *session.Fixture.form;
        if (m_larger)
            form.SpinButton1UpClick(nullptr);
        else
            form.SpinButton1DownClick(nullptr);
    }

private:
    bool m_larger = true;
};

} // namespace

rc::Gen<TStepPointer> ViewStep(const TSessionModel &model)
{
    return rc::gen::weightedOneOf<TStepPointer>(
        {{2, rc::state::gen::execOneOfWithArgs<TSwitch>()(model)},
         {1, rc::state::gen::execOneOfWithArgs<TFontSize>()(model)}});
}
