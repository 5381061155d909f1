/*
 * Gives each test its own runtime with a newly built Debug module, and helpers that return either
 * a command's result or its error text.
 */
#pragma once
// Runs the Debug module's commands through the framework runtime, as a script would.

#include "Fakes.h"

#include "module/Entry.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KovaTest {

using Arguments = std::vector<std::shared_ptr<WeakValue>>;

inline Arguments Numbers(std::initializer_list<double> values)
{
    Arguments arguments;
    for (double value : values)
        arguments.push_back(WeakValue::FromNumber(value));
    return arguments;
}

class CommandFixture : public ::testing::Test {
protected:
    CommandFixture() { runtime.AddModule(CreateAndInitDebugScriptStrongCommands()); }
    // The current session belongs to a singleton that outlives the test, so without this it would
    // carry over into the next one.
    ~CommandFixture() override { KovaCore::SessionMgr::Instance().ClearCurrentSession(); }

    std::shared_ptr<WeakValue> Run(const std::string& command, const Arguments& arguments = {})
    {
        return runtime.Invoke("Debug", command, arguments);
    }

    // The text of the failure, or "no failure".
    std::string FailureOf(const std::string& command, const Arguments& arguments = {})
    {
        // Only std::runtime_error becomes text; other exception types escape to the test.
        try {
            Run(command, arguments);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "no failure";
    }

    CommandRuntime runtime;
};

} // namespace KovaTest
