// A property-grid row whose value column shows a text its page composes, typically a group row
// showing a configuration word in hexadecimal above the items that make it up. The row carries
// sub-items; CMyPropertyGridPropertyView shows it in a wxPropertyGrid, read-only.
#pragma once

#include "Platform/WinTypes.h"

#include <functional>
#include <string>
#include <string_view>

class CMyPropertyGridProperty {
public:
    explicit CMyPropertyGridProperty(std::string_view name) : m_strName(name) {}
    virtual ~CMyPropertyGridProperty() = default;
    CMyPropertyGridProperty(const CMyPropertyGridProperty&) = delete;
    CMyPropertyGridProperty& operator=(const CMyPropertyGridProperty&) = delete;

    const std::string& GetName() const { return m_strName; }

    // The text shown in the value column.
    virtual std::string FormatProperty() const { return m_strText; }
    // Sets the text to show; the view redraws the row.
    void SetText(std::string_view text);
    // Shows a 32-bit word as "0x%.8X".
    void SetWord(DWORD word);

    void SetChangeHandler(std::function<void()> handler) { m_onChanged = std::move(handler); }

private:
    std::string m_strName;
    std::string m_strText;
    std::function<void()> m_onChanged;
};
