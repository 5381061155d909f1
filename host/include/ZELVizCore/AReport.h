#pragma once
// The abstract report a view writes its scene graph into, and the factory that makes reports.
//
// A view builds a report through the public building operations:
//   report.StartReport("scene"); report.OpenElement("body"); report.SetAttribute("Name", L"box");
//   report.CloseElement(); report.EndReport();
// and callers read or compare it through the non-virtual operations, which forward to the
// *Impl hooks of the concrete class. The base keeps two things of its own:
//   - a type name set by the concrete class ("QTXML" for the XML report);
//   - whether the report is defined: false until a Restore succeeds (a Restore that throws or
//     answers false leaves it false). Compare hooks use it to refuse a report that was never
//     read completely.

#include <cstdint>
#include <string>

namespace ZELVizCore {

class AReport {
public:
    virtual ~AReport();

    virtual void StartReport(const std::string& name) = 0;
    virtual void EndReport() = 0;
    virtual void OpenElement(const std::string& name) = 0;
    virtual void CloseElement() = 0;
    virtual void SetAttribute(const std::string& name, bool value) = 0;
    virtual void SetAttribute(const std::string& name, std::uint64_t value) = 0;
    virtual void SetAttribute(const std::string& name, const std::wstring& value) = 0;
    virtual void SetAttribute(const std::string& name, double value) = 0;
    virtual void AddComment(const std::wstring& text) = 0;
    virtual void AddText(const std::wstring& text) = 0;

    std::wstring ToText() const;
    bool SaveTo(const std::wstring& path) const;
    // Exceptions of RestoreImpl pass through.
    bool Restore(const std::wstring& path);
    bool Compare(const AReport& other, std::wstring& message, std::string& ids) const;
    bool IsDefined() const { return m_defined; }

    const std::string& GetTypeName() const { return m_typeName; }

protected:
    AReport();
    AReport(const AReport&) = delete;
    AReport& operator=(const AReport&) = delete;

    void SetTypeName(const std::string& typeName) { m_typeName = typeName; }

private:
    virtual std::wstring ToTextImpl() const = 0;
    virtual bool SaveToImpl(const std::wstring& path) const = 0;
    virtual bool RestoreImpl(const std::wstring& path) = 0;
    virtual bool CompareImpl(const AReport& other, std::wstring& message, std::string& ids) const = 0;

    std::string m_typeName;
    bool m_defined = false;
};

class AReportFactory {
public:
    AReportFactory();
    ~AReportFactory();

    // A new report on the heap; the caller owns it.
    virtual AReport* Create() = 0;

    const std::string& GetTypeName() const { return m_typeName; }

protected:
    AReportFactory(const AReportFactory&) = delete;
    AReportFactory& operator=(const AReportFactory&) = delete;
    void SetTypeName(const std::string& typeName) { m_typeName = typeName; }

private:
    std::string m_typeName;
};

} // namespace ZELVizCore
