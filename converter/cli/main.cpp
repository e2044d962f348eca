// boxlift: converts the box-drawn tables of a text into HTML tables.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "console.h"
#include "interruptions.h"
#include "run_driver.h"

int main(int argc, char** argv) {
  // Comes first, so that closed descriptors 0 to 2 are filled before any file the run opens could
  // take their numbers.
  boxlift::prepareProcess();
  // From here on, a failed allocation prints the out-of-memory message and ends the process
  // instead of throwing.
  std::set_new_handler(boxlift::outOfMemoryStop);
  boxlift::StdoutConsole console;
  boxlift::StdoutConsole standardError(stderr);
  boxlift::RunEnvironment environment{console,
                                      boxlift::currentExecutablePath(),
                                      boxlift::waitForKey,
                                      &standardError,
                                      boxlift::userConfigHome(),
                                      boxlift::noWaitRequested(std::getenv("BOXLIFT_NO_WAIT"))};
  // Skips the program name; when argc is 0 the range is empty.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return boxlift::runConverter(arguments, environment);
}
