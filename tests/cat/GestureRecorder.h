#pragma once
// A CatViewDelegate that writes down what the cat's gestures reported.
#include "cat/CatView.h"

#include <algorithm>
#include <string>
#include <vector>

struct GestureRecorder : CatViewDelegate {
    std::vector<std::string> calls; // pick-ups, drags, releases and double clicks in order
    std::vector<Point> points;
    Vector velocity{-1, -1};
    std::vector<double> rubs;
    void catPickedUp(Point at) override
    {
        calls.push_back("pickUp");
        points.push_back(at);
    }
    void catDragged(Point at) override
    {
        calls.push_back("drag");
        points.push_back(at);
    }
    void catReleased(Vector v) override
    {
        calls.push_back("release");
        velocity = v;
    }
    void catRubbed(double d) override { rubs.push_back(d); }
    void catDoubleClicked() override { calls.push_back("double"); }
    int count(const std::string& what) const { return int(std::count(calls.begin(), calls.end(), what)); }
};
