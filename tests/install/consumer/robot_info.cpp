// Connects to the robot of a serial number and prints its information as the
// library's text form gives it.
//
//   robot_info SERIAL_NUMBER

#include <exception>
#include <iostream>

#include <korvan/zelt/robot.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: robot_info SERIAL_NUMBER\n";
    return 2;
  }
  try {
    const korvan::zelt::Robot robot(argv[1], {}, /*verbose=*/false);
    std::cout << robot.info() << '\n';
  } catch (const std::exception& e) {
    std::cerr << "robot_info: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
