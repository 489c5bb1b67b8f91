// Evaluates a scene at points read from standard input (three numbers a line) and prints one
// line per point as `qxhost eval` does.
//
//   qx_consumer SCENE TYPE < points.txt
#include <qxfunctions/Host.h>
#include <vorn/Converter.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qx_consumer SCENE TYPE < points\n");
    return 2;
  }
  try {
    const auto module = qxfunctions::Module::Load();  // $QX_PLUGIN or the installed module
    const auto scene = qxfunctions::Scene::FromFile(module, argv[1]);
    const qxfunctions::OutputType type = qxfunctions::ParseOutputType(argv[2]);

    std::vector<double> points;
    for (double v; std::cin >> v;) points.push_back(v);
    const std::size_t n = points.size() / 3;
    const int k = qxfunctions::Components(type);
    std::vector<double> out(n * k);
    scene.Eval(points.data(), n, type, out.data());  // on every core

    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
      for (int c = 0; c < k; ++c) {
        if (c) text += ' ';
        if (type == qxfunctions::OutputType::Int)
          text += std::to_string(static_cast<int>(out[i * k]));
        else
          vorn::Converter::append(out[i * k + c], text);
      }
      text += '\n';
    }
    std::fputs(text.c_str(), stdout);
    return 0;
  } catch (const qxfunctions::Error& e) {
    std::fprintf(stderr, "qx_consumer: %s\n", e.what());
    return e.Status();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qx_consumer: %s\n", e.what());
    return 1;
  }
}
