#include "cli/commands.h"
#include "platform/die.h"

int main(int argc, char** argv) { platform::exitNow(cli::runMain(argc, argv)); }
