// quorvel: encode, decode and measure speech with the Quorvel codec.
// Everything but the process set-up lives in the quorvel_tool library.
#include <string>
#include <vector>

#include "convert/output_file.h"
#include "tools/commands.h"

int main(int argc, char** argv) {
  quorvel::tool::InstallOutputCleanup();
  return quorvel::tool::RunTool(std::vector<std::string>(argv + 1, argv + argc), {});
}
