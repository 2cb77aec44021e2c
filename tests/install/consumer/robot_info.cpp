// Prints the robot information as the library's text form gives it.
//
//   robot_info SERIAL_NUMBER

#include <exception>
#include <iostream>

#include <korvan/zelt/data.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: robot_info SERIAL_NUMBER\n";
    return 2;
  }
  try {
    korvan::zelt::RobotInfo info;
    info.serial_num = argv[1];
    std::cout << info << '\n';
  } catch (const std::exception& e) {
    std::cerr << "robot_info: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
