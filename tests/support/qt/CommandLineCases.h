#pragma once
// Tables of command lines checked against a program's command-line
// description (platform::ParseProgramCommandLine).
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "platform/qt/ProgramCommandLine.h"

namespace testing_support {

struct CommandLineCase {
  QStringList arguments;  // without the program's path
  platform::CommandLineOutcome::Action action;
  const char* text;  // expected within the outcome's text; empty: any (none for Run)
};

inline void CheckCommandLineCases(const platform::ProgramCommandLineSpec& spec,
                                  std::initializer_list<CommandLineCase> cases) {
  using Action = platform::CommandLineOutcome::Action;
  for (const CommandLineCase& c : cases) {
    QStringList arguments = c.arguments;
    arguments.prepend(QStringLiteral("/usr/bin/") + spec.programName);
    SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
    const platform::CommandLineOutcome outcome = platform::ParseProgramCommandLine(arguments, spec);
    EXPECT_EQ(outcome.action, c.action);
    EXPECT_TRUE(outcome.text.contains(QString::fromLatin1(c.text))) << outcome.text.toStdString();
    if (c.action == Action::Error) {
      EXPECT_NE(outcome.exitCode, 0);
      EXPECT_TRUE(outcome.text.startsWith(spec.programName + QStringLiteral(": "))) << outcome.text.toStdString();
      EXPECT_TRUE(outcome.text.contains(QStringLiteral("--help"))) << outcome.text.toStdString();
    } else {
      EXPECT_EQ(outcome.exitCode, 0);
    }
    if (c.action == Action::Run) {
      EXPECT_TRUE(outcome.text.isEmpty()) << outcome.text.toStdString();
    }
  }
}

// Every option the program reads appears in its help, with its description.
inline void CheckHelpListsEveryOption(const platform::ProgramCommandLineSpec& spec) {
  const QString help = platform::ParseProgramCommandLine({spec.programName, "--help"}, spec).text;
  for (const platform::ProgramOption& option : spec.options) {
    EXPECT_TRUE(help.contains(QStringLiteral("--") + option.name)) << option.name.toStdString();
    EXPECT_TRUE(help.contains(option.description)) << option.name.toStdString();
  }
}

}  // namespace testing_support
