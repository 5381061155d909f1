/*
 * Builds the whole command listing as one string and leaves the printing to the caller.
 * ListCommands goes through the namespaces, ListCommand turns a command into an entry, and
 * ListViewer adds the functions it gets from ViewerModule, which are not among the namespaces
 * passed in. Both kinds of entry are made by Argument and Entry, so a change of layout there
 * reaches them alike.
 */
#include "CommandListing.h"

#include "ViewerModule.h"

#include <QStringList>

namespace KovaScript {
namespace {

// An optional argument "depth" of type "number" becomes "[depth: number]", a required one "depth:
// number".
QString Argument(const QString& name, const QString& type, bool optional)
{
    const QString text = name + ": " + type;
    return optional ? "[" + text + "]" : text;
}

QString Entry(const QString& name, const QStringList& arguments, const QString& returns, const QString& description)
{
    return "  " + name + "(" + arguments.join(QStringLiteral(", ")) + ") -> " + returns + "\n      " + description +
           "\n";
}

QString ListCommand(const CommandInfo& command)
{
    QStringList arguments;
    // One flag for each input, so that the two passes below together list every input exactly
    // once.
    std::vector<bool> listed(command.inputs.size(), false);
    auto add = [&](std::size_t index) {
        const PropertyInfo& input = command.inputs[index];
        arguments << Argument(QString::fromStdString(input.name), QString::fromStdString(input.typeName),
                              !input.isRequired);
        listed[index] = true;
    };
    // The positional arguments come first, in the order a call gives them. With inputs a, b, c and
    // an order of c, a, the entry reads c, a, b. A name that matches no input adds nothing.
    for (const std::string& name : command.argumentOrder)
        for (std::size_t index = 0; index < command.inputs.size(); ++index)
            if (command.inputs[index].name == name && !listed[index])
                add(index);
    // An input outside the argument list can still be given by name.
    for (std::size_t index = 0; index < command.inputs.size(); ++index)
        if (!listed[index])
            add(index);
    const QString returns =
        command.hasReturnValue ? QString::fromStdString(command.returnValue.typeName) : QStringLiteral("undefined");
    QString entry = Entry(QString::fromStdString(command.name), arguments, returns,
                          QString::fromStdWString(command.description));
    if (command.hasOptionsForm) {
        // The options the command's options form hands out, each with its description.
        QStringList options;
        for (const auto& [name, description] : command.optionsProperties)
            options << QString::fromStdString(name) + " (" + QString::fromStdWString(description) + ")";
        entry += "      options form: " + options.join(QStringLiteral(", ")) + "\n";
    }
    return entry;
}

QString ListViewer()
{
    QString text = QStringLiteral("Viewer  (the host's viewer)\n");
    for (const ViewerModule::FunctionInfo& function : ViewerModule::Functions()) {
        QStringList arguments;
        for (const ViewerModule::ArgumentInfo& argument : function.arguments) {
            // A kind other than Path and Bool is listed as "number", so a new kind that is not
            // numeric needs a branch of its own here.
            const char* type = "number";
            if (argument.kind == ViewerModule::Parameter::Path)
                type = "string";
            else if (argument.kind == ViewerModule::Parameter::Bool)
                type = "bool";
            arguments << Argument(QString::fromLatin1(argument.name), QString::fromLatin1(type), argument.optional);
        }
        text += Entry(QString::fromLatin1(function.name), arguments, QString::fromLatin1(function.returns),
                      QString::fromUtf8(function.description));
    }
    return text;
}

} // namespace

QString ListCommands(const std::vector<NamespaceInfo>& namespaces)
{
    QString text;
    for (const NamespaceInfo& space : namespaces) {
        text += QString::fromStdString(space.scriptNamespace) + "  (module " + QString::fromStdString(space.moduleName) +
                ": " + QString::fromStdWString(space.moduleDescription) + ")\n";
        for (const CommandInfo& command : space.commands)
            text += ListCommand(command);
        text += "\n";
    }
    // The viewer's part comes last, and is there even when no namespace was passed in.
    return text + ListViewer();
}

} // namespace KovaScript
