#include "subbands.h"

namespace arcvane::wsq {

namespace {

struct Quadrants {
    Rect tl, tr, bl, br;
};

Quadrants quarter(const Split &s)
{
    const Rect &r = s.region;
    // The lowpass half takes the extra sample of an odd length.
    const int left = s.invert_x ? r.width / 2 : (r.width + 1) / 2;
    const int top = s.invert_y ? r.height / 2 : (r.height + 1) / 2;
    return {{r.x, r.y, left, top},
            {r.x + left, r.y, r.width - left, top},
            {r.x, r.y + top, left, r.height - top},
            {r.x + left, r.y + top, r.width - left, r.height - top}};
}

class TreeBuilder {
public:
    explicit TreeBuilder(SubbandLayout &layout) : layout_(layout) {}

    Quadrants split(const Rect &region, bool invert_x, bool invert_y)
    {
        Split s{region, invert_x, invert_y};
        layout_.splits[size_t(count_++)] = s;
        return quarter(s);
    }
    // Splits a region whose four quadrants are subbands first..first+3.
    void leaf_split(const Rect &region, bool invert_x, bool invert_y, int first)
    {
        assign(split(region, invert_x, invert_y), first);
    }
    void assign(const Quadrants &q, int first)
    {
        layout_.subbands[size_t(first)] = q.tl;
        layout_.subbands[size_t(first + 1)] = q.tr;
        layout_.subbands[size_t(first + 2)] = q.bl;
        layout_.subbands[size_t(first + 3)] = q.br;
    }

private:
    SubbandLayout &layout_;
    int count_ = 0;
};

} // namespace

SubbandLayout subband_layout(int width, int height)
{
    SubbandLayout layout;
    TreeBuilder tree(layout);
    // Inversion follows the quadrant's position in its parent, which keeps the spatial order of the
    // subbands equal to their frequency order.
    const Quadrants whole = tree.split({0, 0, width, height}, false, false);
    const Quadrants a = tree.split(whole.tl, false, false);
    layout.subbands[51] = a.br;
    tree.leaf_split(whole.tr, true, false, 52);
    tree.leaf_split(whole.bl, false, true, 56);
    const Quadrants p = tree.split(a.tr, true, false);
    const Quadrants r = tree.split(a.bl, false, true);
    const Rect *p_parts[4] = {&p.tl, &p.tr, &p.bl, &p.br};
    const Rect *r_parts[4] = {&r.tl, &r.tr, &r.bl, &r.br};
    for (int j = 0; j < 4; ++j)
        tree.leaf_split(*p_parts[j], j & 1, j >> 1, 19 + 4 * j);
    for (int j = 0; j < 4; ++j)
        tree.leaf_split(*r_parts[j], j & 1, j >> 1, 35 + 4 * j);
    const Quadrants e = tree.split(a.tl, false, false);
    const Quadrants e0 = tree.split(e.tl, false, false);
    layout.subbands[4] = e0.tr;
    layout.subbands[5] = e0.bl;
    layout.subbands[6] = e0.br;
    tree.leaf_split(e.tr, true, false, 7);
    tree.leaf_split(e.bl, false, true, 11);
    tree.leaf_split(e.br, true, true, 15);
    tree.leaf_split(e0.tl, false, false, 0);
    // The last quadrant of the first split is never coded; its would-be subbands get its geometry.
    tree.assign(quarter({whole.br, true, true}), 60);
    return layout;
}

} // namespace arcvane::wsq
