// Draws the pictures of the application shell (background.png, login.png, icon.png).
// Not part of the build; to redraw them:
//   g++ -std=c++20 -fPIC draw_pictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw_pictures
//   QT_QPA_PLATFORM=offscreen /tmp/draw_pictures .
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <cmath>

namespace {

// Each orange and the seeds of light in background draw from this one generator, so adding,
// removing or reordering those calls changes every random value drawn after them.
QRandomGenerator g_rng(2014); // fixed seed: the same pictures every time

// Shorthand for a colour, opaque unless an alpha is given.
QColor rgb(int r, int g, int b, int a = 255)
{
    return QColor(r, g, b, a);
}

// A flat translucent ellipse; callers draw it before their shape so the shape covers its upper
// half. It leaves the pen off and the brush set, and the caller sets its own afterwards.
void shadow(QPainter& p, QPointF c, qreal w, qreal h)
{
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(60, 90, 60, 40));
    p.drawEllipse(QPointF(c.x(), c.y()), w, h);
}

// The leaf is drawn along the local x axis from 0 to len, with two mirrored curves bulging about
// 0.26 len to either side, then rotated by angleDeg; save and restore keep the translation and
// rotation from reaching later drawing. Since Qt's y grows downwards, -30 points the tip up and to
// the right.
void leaf(QPainter& p, QPointF base, qreal len, qreal angleDeg, QColor color)
{
    p.save();
    p.translate(base);
    p.rotate(angleDeg);
    QPainterPath path;
    path.moveTo(0, 0);
    path.cubicTo(len * 0.3, -len * 0.35, len * 0.8, -len * 0.3, len, 0);
    path.cubicTo(len * 0.8, len * 0.3, len * 0.3, len * 0.35, 0, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
    p.setPen(QPen(color.darker(130), len * 0.04));
    p.drawLine(QPointF(len * 0.05, 0), QPointF(len * 0.85, 0));
    p.restore();
}

// Four cubic curves run from the top dimple at 0.7r above the centre, round the right side to the
// bottom at 0.85r below, and back up the left. The gradient's focus sits up and left for the
// light, then come a highlight, a stem from 0.65r to 1.0r above the centre and a leaf at its top.
// For r = 48 the shadow lies 45.6 below the centre, 43.2 wide and 8.6 high.
void apple(QPainter& p, QPointF c, qreal r, QColor body = rgb(235, 92, 84))
{
    shadow(p, c + QPointF(0, r * 0.95), r * 0.9, r * 0.18);
    QPainterPath path;
    path.moveTo(c.x(), c.y() - r * 0.7);
    path.cubicTo(c.x() + r * 0.5, c.y() - r * 1.15, c.x() + r * 1.25, c.y() - r * 0.6, c.x() + r * 0.95,
                 c.y() + r * 0.3);
    path.cubicTo(c.x() + r * 0.75, c.y() + r * 0.95, c.x() + r * 0.3, c.y() + r * 1.05, c.x(), c.y() + r * 0.85);
    path.cubicTo(c.x() - r * 0.3, c.y() + r * 1.05, c.x() - r * 0.75, c.y() + r * 0.95, c.x() - r * 0.95,
                 c.y() + r * 0.3);
    path.cubicTo(c.x() - r * 1.25, c.y() - r * 0.6, c.x() - r * 0.5, c.y() - r * 1.15, c.x(), c.y() - r * 0.7);
    QRadialGradient g(c + QPointF(-r * 0.35, -r * 0.35), r * 1.4);
    g.setColorAt(0, body.lighter(125));
    g.setColorAt(1, body.darker(110));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(path);
    p.setBrush(rgb(255, 255, 255, 90));
    p.drawEllipse(c + QPointF(-r * 0.45, -r * 0.25), r * 0.16, r * 0.28);
    p.setPen(QPen(rgb(120, 80, 50), r * 0.09, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(0, -r * 0.65), c + QPointF(r * 0.08, -r * 1.0));
    leaf(p, c + QPointF(r * 0.08, -r * 0.9), r * 0.55, -30, rgb(120, 190, 90));
}

void orange(QPainter& p, QPointF c, qreal r)
{
    shadow(p, c + QPointF(0, r * 0.95), r * 0.85, r * 0.17);
    QRadialGradient g(c + QPointF(-r * 0.3, -r * 0.3), r * 1.3);
    g.setColorAt(0, rgb(255, 200, 110));
    g.setColorAt(1, rgb(245, 150, 50));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    p.setBrush(rgb(255, 255, 255, 70));
    // Each of the 14 specks uses two numbers from the shared generator: an angle in [0, 2π) and a
    // distance between 0.2r and 0.9r, so the specks stay inside the peel.
    QRandomGenerator* rng = &g_rng;
    for (int i = 0; i < 14; ++i) {
        const qreal a = rng->bounded(2 * M_PI), d = r * (0.2 + rng->bounded(0.7));
        p.drawEllipse(c + QPointF(std::cos(a) * d, std::sin(a) * d), r * 0.03, r * 0.03);
    }
    leaf(p, c + QPointF(0, -r * 0.95), r * 0.6, -60, rgb(110, 180, 80));
}

// In the local frame the carrot's top is at the origin and its tip at (0, len) before rotation.
// The three leaves, pointing up at -112, -90 and -68 degrees, are drawn first so the body covers
// their base.
void carrot(QPainter& p, QPointF top, qreal len, qreal angleDeg)
{
    p.save();
    p.translate(top);
    p.rotate(angleDeg);
    const qreal w = len * 0.22;
    for (int i = -1; i <= 1; ++i)
        leaf(p, QPointF(0, 0), len * 0.45, -90 + i * 22, rgb(105, 180, 85));
    QPainterPath path;
    path.moveTo(-w, 0);
    path.quadTo(-w * 0.9, len * 0.5, 0, len);
    path.quadTo(w * 0.9, len * 0.5, w, 0);
    path.quadTo(0, -w * 0.35, -w, 0);
    QLinearGradient g(-w, 0, w, 0);
    g.setColorAt(0, rgb(255, 160, 70));
    g.setColorAt(1, rgb(240, 120, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(path);
    p.setPen(QPen(rgb(210, 110, 40), len * 0.018, Qt::SolidLine, Qt::RoundCap));
    // Grooves sit at y = 0.17 len times i and start at x = 0.8 w (1 - y/len), following the taper:
    // for len 150, w is 33 and the first groove at y 25.5 starts at x 21.9, running inwards to 30%
    // of that.
    for (int i = 1; i <= 4; ++i) {
        const qreal y = len * 0.17 * i, x = w * (1 - y / len) * 0.8;
        p.drawLine(QPointF(-x, y), QPointF(-x * 0.3, y + len * 0.02));
    }
    p.restore();
}

// base is the foot of the stem. The stem narrows from 0.24s to 0.16s over 0.45s, and the six
// blobs, given in units of s, cluster round a head centred 0.6s above base.
void broccoli(QPainter& p, QPointF base, qreal s)
{
    shadow(p, base + QPointF(0, s * 0.05), s * 0.35, s * 0.07);
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(150, 200, 110));
    QPainterPath stem;
    stem.moveTo(base.x() - s * 0.12, base.y());
    stem.lineTo(base.x() - s * 0.08, base.y() - s * 0.45);
    stem.lineTo(base.x() + s * 0.08, base.y() - s * 0.45);
    stem.lineTo(base.x() + s * 0.12, base.y());
    stem.closeSubpath();
    p.drawPath(stem);
    const QPointF head = base + QPointF(0, -s * 0.6);
    const QPointF blobs[] = {{-0.28, 0.05}, {0.28, 0.05}, {-0.14, -0.15}, {0.14, -0.15}, {0, 0.05}, {0, -0.25}};
    for (const QPointF& b : blobs) {
        QRadialGradient g(head + b * s + QPointF(-s * 0.05, -s * 0.05), s * 0.25);
        g.setColorAt(0, rgb(110, 180, 90));
        g.setColorAt(1, rgb(70, 140, 70));
        p.setBrush(g);
        p.drawEllipse(head + b * s, s * 0.2, s * 0.18);
    }
}

void grapes(QPainter& p, QPointF top, qreal r)
{
    shadow(p, top + QPointF(0, r * 7.2), r * 2.2, r * 0.4);
    leaf(p, top + QPointF(0, -r * 0.2), r * 2.2, -20, rgb(125, 190, 95));
    // Rows of 4, 3, 3, 2 and 1 berries, each centred on top.x: a row of n starts (n - 1) times
    // 0.95r to the left and steps 1.9r, so neighbouring berries overlap slightly. Rows are 1.55r
    // apart, so the last row lies 7.2r below top, where the shadow is placed; for r = 14 that is
    // 100.8 pixels.
    const int rows[] = {4, 3, 3, 2, 1};
    qreal y = top.y() + r;
    for (int n : rows) {
        qreal x = top.x() - (n - 1) * r * 0.95;
        for (int i = 0; i < n; ++i) {
            const QPointF c(x + i * r * 1.9, y);
            QRadialGradient g(c + QPointF(-r * 0.3, -r * 0.3), r * 1.2);
            g.setColorAt(0, rgb(190, 140, 215));
            g.setColorAt(1, rgb(135, 85, 170));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawEllipse(c, r, r);
        }
        y += r * 1.55;
    }
}

void strawberry(QPainter& p, QPointF c, qreal r)
{
    shadow(p, c + QPointF(0, r * 1.05), r * 0.7, r * 0.15);
    QPainterPath path;
    path.moveTo(c.x() - r, c.y() - r * 0.4);
    path.cubicTo(c.x() - r, c.y() + r * 0.4, c.x() - r * 0.3, c.y() + r, c.x(), c.y() + r * 1.05);
    path.cubicTo(c.x() + r * 0.3, c.y() + r, c.x() + r, c.y() + r * 0.4, c.x() + r, c.y() - r * 0.4);
    path.quadTo(c.x(), c.y() - r * 0.9, c.x() - r, c.y() - r * 0.4);
    QRadialGradient g(c + QPointF(-r * 0.3, -r * 0.2), r * 1.4);
    g.setColorAt(0, rgb(250, 110, 120));
    g.setColorAt(1, rgb(220, 60, 80));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(path);
    p.setBrush(rgb(255, 235, 150));
    // Rows 0 and 1 get three seeds at -0.5r, 0 and 0.5r; row 2 gets two, shifted half a step to
    // -0.25r and 0.25r, eight in all.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3 - (i == 2 ? 1 : 0); ++j)
            p.drawEllipse(c + QPointF((j - 1 + (i == 2 ? 0.5 : 0)) * r * 0.5, (i - 0.2) * r * 0.38), r * 0.05,
                          r * 0.08);
    // Five leaves fan out from the crown at -180, -135, -90, -45 and 0 degrees.
    for (int i = 0; i < 5; ++i)
        leaf(p, c + QPointF(0, -r * 0.55), r * 0.55, -180 + i * 45, rgb(100, 175, 80));
}

// Three overlapping translucent ellipses, a large middle one flanked by two smaller ones set
// slightly lower.
void cloud(QPainter& p, QPointF c, qreal s)
{
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(255, 255, 255, 200));
    p.drawEllipse(c, s, s * 0.55);
    p.drawEllipse(c + QPointF(-s * 0.8, s * 0.15), s * 0.6, s * 0.4);
    p.drawEllipse(c + QPointF(s * 0.85, s * 0.15), s * 0.65, s * 0.42);
}

void background(const QString& path)
{
    // The image format has no alpha, so the sky gradient fills every pixel; later shapes are
    // painted back to front, each covering what came before.
    const int W = 1280, H = 834;
    QImage img(W, H, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, H);
    sky.setColorAt(0, rgb(214, 238, 246));
    sky.setColorAt(0.55, rgb(246, 249, 236));
    sky.setColorAt(1, rgb(255, 246, 228));
    p.fillRect(img.rect(), sky);

    QRadialGradient sun(QPointF(W * 0.84, H * 0.17), H * 0.2);
    sun.setColorAt(0, rgb(255, 236, 150));
    sun.setColorAt(0.5, rgb(255, 228, 140, 200));
    sun.setColorAt(1, rgb(255, 240, 190, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(W * 0.84, H * 0.17), H * 0.2, H * 0.2);
    cloud(p, QPointF(W * 0.18, H * 0.15), 70);
    cloud(p, QPointF(W * 0.55, H * 0.1), 50);

    // Two soft hills.
    QPainterPath back;
    back.moveTo(0, H * 0.68);
    back.cubicTo(W * 0.25, H * 0.55, W * 0.5, H * 0.72, W * 0.75, H * 0.6);
    back.cubicTo(W * 0.88, H * 0.55, W * 0.95, H * 0.58, W, H * 0.6);
    back.lineTo(W, H);
    back.lineTo(0, H);
    p.setBrush(rgb(200, 230, 175));
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(0, H * 0.8);
    front.cubicTo(W * 0.3, H * 0.7, W * 0.6, H * 0.86, W, H * 0.74);
    front.lineTo(W, H);
    front.lineTo(0, H);
    p.setBrush(rgb(170, 215, 145));
    p.drawPath(front);

    // A plate of fruit and vegetables at the foot of the picture.
    p.setBrush(rgb(255, 255, 255, 235));
    // The plate is a wide white ellipse with a smaller tinted ellipse inside, both centred at 88%
    // of the height, drawn before the fruit that stands on it.
    p.drawEllipse(QPointF(W * 0.5, H * 0.88), W * 0.2, H * 0.055);
    p.setBrush(rgb(235, 240, 230));
    p.drawEllipse(QPointF(W * 0.5, H * 0.88), W * 0.15, H * 0.035);

    grapes(p, QPointF(W * 0.38, H * 0.64), 14);
    apple(p, QPointF(W * 0.47, H * 0.8), 48);
    orange(p, QPointF(W * 0.57, H * 0.8), 42);
    strawberry(p, QPointF(W * 0.64, H * 0.83), 26);

    carrot(p, QPointF(W * 0.1, H * 0.7), 150, -25);
    broccoli(p, QPointF(W * 0.2, H * 0.92), 150);
    apple(p, QPointF(W * 0.88, H * 0.82), 40, rgb(150, 205, 90));
    strawberry(p, QPointF(W * 0.8, H * 0.9), 24);
    orange(p, QPointF(W * 0.93, H * 0.93), 30);

    // Floating seeds of light.
    QRandomGenerator* rng = &g_rng;
    // Forty dots with alpha 60 to 139 and radius 2 to 7, placed anywhere across the width and only
    // in the upper half.
    for (int i = 0; i < 40; ++i) {
        p.setBrush(rgb(255, 255, 255, 60 + rng->bounded(80)));
        const qreal r = 2 + rng->bounded(5.0);
        p.drawEllipse(QPointF(rng->bounded(W), rng->bounded(H * 0.5)), r, r);
    }
    // Painting must end before the image is saved.
    p.end();
    img.save(path + "/background.png");
}

void loginPicture(const QString& path)
{
    // The image starts transparent so that the corners outside the 28-pixel rounded rectangle stay
    // clear; the hill's lower edge follows the same corner radius so it does not spill past it.
    const int W = 300, H = 340;
    QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, H);
    g.setColorAt(0, rgb(220, 240, 248));
    g.setColorAt(1, rgb(236, 246, 222));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0, 0, W, H), 28, 28);
    p.setBrush(rgb(190, 225, 165));
    QPainterPath hill;
    hill.moveTo(0, H * 0.72);
    hill.cubicTo(W * 0.4, H * 0.62, W * 0.7, H * 0.8, W, H * 0.68);
    hill.lineTo(W, H - 28);
    hill.quadTo(W, H, W - 28, H);
    hill.lineTo(28, H);
    hill.quadTo(0, H, 0, H - 28);
    hill.closeSubpath();
    p.drawPath(hill);
    carrot(p, QPointF(W * 0.25, H * 0.35), 150, -20);
    apple(p, QPointF(W * 0.6, H * 0.55), 70);
    strawberry(p, QPointF(W * 0.3, H * 0.82), 30);
    orange(p, QPointF(W * 0.8, H * 0.82), 30);
    p.end();
    img.save(path + "/login.png");
}

void icon(const QString& path)
{
    // The disc of radius 62 leaves a 2-pixel margin, and the apple sits 6 pixels below the centre
    // so its stem and leaf, which reach about 42 pixels above it, fit inside the disc.
    QImage img(128, 128, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(236, 246, 222));
    p.drawEllipse(QPointF(64, 64), 62, 62);
    apple(p, QPointF(64, 70), 42);
    p.end();
    img.save(path + "/icon.png");
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // The output directory is the first argument, or the current directory; the pictures are drawn
    // in this order, which fixes the random values each one receives.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    background(dir);
    loginPicture(dir);
    icon(dir);
    return 0;
}
