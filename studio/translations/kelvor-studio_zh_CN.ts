<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>kelvor::studio::BearingPane</name>
    <message>
        <location filename="../src/panes.cpp" line="552"/>
        <source>Magnetic bearing taken, degrees</source>
        <translation>测得的磁方位角（度）</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="559"/>
        <source>Date the bearing was taken</source>
        <translation>测得方位角的日期</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="575"/>
        <source>Magnetic &amp;bearing (°)</source>
        <translation>磁方位角(&amp;B)（°）</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="577"/>
        <source>&amp;Taken on</source>
        <translation>测量日期(&amp;T)</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="578"/>
        <source>True bearing</source>
        <translation>真方位角</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="579"/>
        <source>Magnetic bearing on the date above</source>
        <translation>上方日期的磁方位角</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="624"/>
        <source>Declination %1 then (%2), %3 now (%4)%5</source>
        <translation>当时磁偏角 %1（%2），现在 %3（%4）%5</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="627"/>
        <source>; no uncertainty claimed</source>
        <translation>；不给出不确定度</translation>
    </message>
</context>
<context>
    <name>kelvor::studio::DiagramPane</name>
    <message>
        <location filename="../src/panes.cpp" line="414"/>
        <source>Declination diagram</source>
        <translation>磁偏角图</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="421"/>
        <source>E&amp;xport as SVG, PDF or PNG…</source>
        <translation>导出为 SVG、PDF 或 PNG(&amp;X)…</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="452"/>
        <source>True north</source>
        <translation>真北</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="469"/>
        <source>Declination %1 (%2)</source>
        <translation>磁偏角 %1（%2）</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="472"/>
        <source>Annual change %1</source>
        <translation>年变化 %1</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="477"/>
        <source>Grid variation %1, UTM %2%3</source>
        <translation>坐标磁偏角 %1，UTM %2%3</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="484"/>
        <source>not to scale</source>
        <translation>未按比例</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="493"/>
        <source>There is no diagram yet.</source>
        <translation>尚无磁偏角图。</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="500"/>
        <source>Cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="513"/>
        <location filename="../src/panes.cpp" line="524"/>
        <source>Cannot write %1</source>
        <translation>无法写入 %1</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="531"/>
        <source>Choose a file ending in .svg, .pdf or .png, not %1</source>
        <translation>请选择以 .svg、.pdf 或 .png 结尾的文件，而不是 %1</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="537"/>
        <location filename="../src/panes.cpp" line="541"/>
        <source>Export the diagram</source>
        <translation>导出磁偏角图</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="538"/>
        <source>SVG (*.svg);;PDF (*.pdf);;PNG (*.png)</source>
        <translation>SVG (*.svg);;PDF (*.pdf);;PNG (*.png)</translation>
    </message>
</context>
<context>
    <name>kelvor::studio::MapView</name>
    <message>
        <location filename="../src/panes.cpp" line="85"/>
        <source>Map of isogonic lines; click to choose a place</source>
        <translation>等偏线地图；点击选择地点</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="232"/>
        <source>Isogonic lines every 10° (east red, west blue, agonic green); orange: caution zone, red: blackout zone</source>
        <translation>等偏线间隔 10°（东偏红色，西偏蓝色，零偏线绿色）；橙色：慎用区，红色：罗盘失效区</translation>
    </message>
</context>
<context>
    <name>kelvor::studio::SeriesPane</name>
    <message>
        <location filename="../src/panes.cpp" line="251"/>
        <source>Element to plot</source>
        <translation>绘制的要素</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="253"/>
        <source>Declination</source>
        <translation>磁偏角</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="254"/>
        <source>Inclination</source>
        <translation>磁倾角</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="255"/>
        <source>Total intensity</source>
        <translation>总强度</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="256"/>
        <source>Horizontal intensity</source>
        <translation>水平强度</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="257"/>
        <source>North</source>
        <translation>北向分量</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="258"/>
        <source>East</source>
        <translation>东向分量</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="259"/>
        <source>Down</source>
        <translation>垂直分量</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="261"/>
        <source>&amp;Element</source>
        <translation>要素(&amp;E)</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="269"/>
        <source>Chart of the element over the years</source>
        <translation>要素随年份变化的曲线</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="328"/>
        <source>%1 at the place, %2 to %3</source>
        <translation>该地点的%1，%2 至 %3 年</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="336"/>
        <source>Year</source>
        <translation>年份</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="365"/>
        <source>coefficient file</source>
        <translation>系数文件</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="366"/>
        <source>no model</source>
        <translation>无模型</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="369"/>
        <source>± one sigma</source>
        <translation>± 一倍标准差</translation>
    </message>
    <message>
        <location filename="../src/panes.cpp" line="389"/>
        <source>the date chosen</source>
        <translation>所选日期</translation>
    </message>
</context>
<context>
    <name>kelvor::studio::StudioWindow</name>
    <message>
        <location filename="../src/studio_window.cpp" line="63"/>
        <source>Declination (D)</source>
        <translation>磁偏角 (D)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="66"/>
        <source>Inclination (I)</source>
        <translation>磁倾角 (I)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="69"/>
        <source>Total intensity (F)</source>
        <translation>总强度 (F)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="72"/>
        <source>Horizontal intensity (H)</source>
        <translation>水平强度 (H)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="75"/>
        <source>North (X)</source>
        <translation>北向分量 (X)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="77"/>
        <source>East (Y)</source>
        <translation>东向分量 (Y)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="79"/>
        <source>Down (Z)</source>
        <translation>垂直分量 (Z)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="81"/>
        <source>Grid variation (GV)</source>
        <translation>坐标磁偏角 (GV)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="96"/>
        <source>Kelvor Studio</source>
        <translation>Kelvor 磁场工作室</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="101"/>
        <source>Place and date</source>
        <translation>地点与日期</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="111"/>
        <source>Panes</source>
        <translation>面板</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="116"/>
        <source>&amp;Map</source>
        <translation>地图(&amp;M)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="117"/>
        <source>Over the &amp;years</source>
        <translation>历年变化(&amp;Y)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="118"/>
        <source>Dia&amp;gram</source>
        <translation>磁偏角图(&amp;G)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="119"/>
        <source>Old &amp;bearing</source>
        <translation>旧方位角(&amp;B)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="145"/>
        <source>problem</source>
        <translation>问题</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="154"/>
        <source>Decimal degrees (39.9), degrees, minutes and seconds with N or S (39°54&apos;N, 39 54 N); a pasted place with both (39°54′N 116°18′E) fills both fields</source>
        <translation>十进制度（39.9），或带 N、S 的度分秒（39°54&apos;N、39 54 N）；粘贴含经纬度的地点（39°54′N 116°18′E）会填入两栏</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="159"/>
        <source>Decimal degrees east positive (116.3, -73.9) or with E or W</source>
        <translation>十进制度，东经为正（116.3、-73.9），或带 E、W</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="164"/>
        <source>above sea level</source>
        <translation>海拔高度</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="165"/>
        <source>above the ellipsoid</source>
        <translation>椭球高</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="166"/>
        <source>Height reference</source>
        <translation>高度基准</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="179"/>
        <source>&amp;Latitude</source>
        <translation>纬度(&amp;L)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="179"/>
        <source>Latitude</source>
        <translation>纬度</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="180"/>
        <source>L&amp;ongitude</source>
        <translation>经度(&amp;O)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="180"/>
        <source>Longitude</source>
        <translation>经度</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="185"/>
        <source>m</source>
        <translation>米</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="187"/>
        <source>Height in metres</source>
        <translation>高度（米）</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="188"/>
        <source>&amp;Height</source>
        <translation>高度(&amp;H)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="188"/>
        <source>Height</source>
        <translation>高度</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="190"/>
        <source>&amp;Date</source>
        <translation>日期(&amp;D)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="190"/>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="191"/>
        <source>Mod&amp;el</source>
        <translation>模型(&amp;E)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="191"/>
        <source>Model</source>
        <translation>模型</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="237"/>
        <source>Automatic by date</source>
        <translation>按日期自动选择</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="238"/>
        <source>Automatic, high resolution</source>
        <translation>自动（高分辨率）</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="244"/>
        <source>Coefficient file…</source>
        <translation>系数文件…</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="251"/>
        <source>Declination</source>
        <translation>磁偏角</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="273"/>
        <source>Every element</source>
        <translation>全部要素</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="274"/>
        <source>Value</source>
        <translation>数值</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="274"/>
        <source>Uncertainty</source>
        <translation>不确定度</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="274"/>
        <source>Yearly change</source>
        <translation>年变化</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="291"/>
        <source>Copy as &amp;text</source>
        <translation>复制为文本(&amp;T)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="291"/>
        <source>Copy as &amp;CSV</source>
        <translation>复制为 &amp;CSV</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="291"/>
        <source>Copy as &amp;JSON</source>
        <translation>复制为 &amp;JSON</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="310"/>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="312"/>
        <source>Use a &amp;coefficient file…</source>
        <translation>使用系数文件(&amp;C)…</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="315"/>
        <source>&amp;Quit</source>
        <translation>退出(&amp;Q)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="318"/>
        <source>&amp;Edit</source>
        <translation>编辑(&amp;E)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="319"/>
        <source>Copy answer as &amp;text</source>
        <translation>将结果复制为文本(&amp;T)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="321"/>
        <source>Copy answer as &amp;CSV</source>
        <translation>将结果复制为 &amp;CSV</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="323"/>
        <source>Copy answer as &amp;JSON</source>
        <translation>将结果复制为 &amp;JSON</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="325"/>
        <source>Go to the &amp;place</source>
        <translation>转到地点(&amp;P)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="330"/>
        <source>&amp;Language</source>
        <translation>语言(&amp;L)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="343"/>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="344"/>
        <source>&amp;About Kelvor Studio</source>
        <translation>关于 Kelvor 磁场工作室(&amp;A)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="362"/>
        <source>Type a latitude</source>
        <translation>请输入纬度</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="362"/>
        <source>Type a longitude</source>
        <translation>请输入经度</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="416"/>
        <source>Not the answer for what is typed: correct the marked field.</source>
        <translation>这不是当前输入的结果：请更正标记的栏位。</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="451"/>
        <source>± %1° (one sigma)</source>
        <translation>± %1°（一倍标准差）</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="453"/>
        <source>no uncertainty claimed</source>
        <translation>不给出不确定度</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="456"/>
        <source>changing %1 per year</source>
        <translation>每年变化 %1</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="464"/>
        <source>Blackout zone: a compass is useless here (H %1 nT).</source>
        <translation>罗盘失效区：此处罗盘无法使用（H %1 nT）。</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="468"/>
        <source>Caution zone: a compass is sluggish here (H %1 nT).</source>
        <translation>慎用区：此处罗盘反应迟缓（H %1 nT）。</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="493"/>
        <source>Grid variation %1 from grid north of UTM zone %2%3 (convergence %4°)</source>
        <translation>相对 UTM %2%3 带坐标北的坐标磁偏角 %1（子午线收敛角 %4°）</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="499"/>
        <source>Grid variation %1 from the polar grid&apos;s north (Greenwich meridian)</source>
        <translation>相对极地格网北（格林尼治子午线）的坐标磁偏角 %1</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="501"/>
        <source>%1, epoch %2, valid %3 to %4; date %5 (%6)</source>
        <translation>%1，历元 %2，有效期 %3 至 %4；日期 %5（%6）</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="531"/>
        <source>Copied.</source>
        <translation>已复制。</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="531"/>
        <source>Copied the last good answer, not what is typed now.</source>
        <translation>已复制上一个有效结果，而不是当前输入的结果。</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="542"/>
        <source>Refused %1: %2</source>
        <translation>拒绝 %1：%2</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="555"/>
        <source>Coefficient file</source>
        <translation>系数文件</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="556"/>
        <source>Coefficient files (*.COF *.cof *.shc *.SHC);;All files (*)</source>
        <translation>系数文件 (*.COF *.cof *.shc *.SHC);;所有文件 (*)</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="581"/>
        <source>About Kelvor Studio</source>
        <translation>关于 Kelvor 磁场工作室</translation>
    </message>
    <message>
        <location filename="../src/studio_window.cpp" line="582"/>
        <source>&lt;h3&gt;Kelvor Studio %1&lt;/h3&gt;&lt;p&gt;The magnetic declination and every element of the geomagnetic field at any place, on any date since 1900.&lt;/p&gt;&lt;p&gt;Models:&lt;/p&gt;&lt;ul&gt;%2&lt;/ul&gt;&lt;p&gt;The World Magnetic Models (WMM, WMMHR) are published by NOAA&apos;s National Centers for Environmental Information and the British Geological Survey; the International Geomagnetic Reference Field (IGRF-14) by IAGA. Both are in the public domain. The EGM96 geoid is NGA&apos;s; the coastlines are Natural Earth&apos;s (public domain).&lt;/p&gt;&lt;p&gt;Kelvor is free software under the MIT licence.&lt;/p&gt;</source>
        <translation>&lt;h3&gt;Kelvor 磁场工作室 %1&lt;/h3&gt;&lt;p&gt;任意地点、1900 年以来任意日期的磁偏角及地磁场全部要素。&lt;/p&gt;&lt;p&gt;模型：&lt;/p&gt;&lt;ul&gt;%2&lt;/ul&gt;&lt;p&gt;世界地磁模型（WMM、WMMHR）由美国 NOAA 国家环境信息中心与英国地质调查局发布；国际地磁参考场（IGRF-14）由 IAGA 发布，均属公有领域。EGM96 大地水准面来自 NGA；海岸线来自 Natural Earth（公有领域）。&lt;/p&gt;&lt;p&gt;Kelvor 是以 MIT 许可证发布的自由软件。&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>kelvor::studio::Words</name>
    <message>
        <location filename="../src/readings.cpp" line="80"/>
        <source>%1 W</source>
        <translation>西偏 %1</translation>
    </message>
    <message>
        <location filename="../src/readings.cpp" line="82"/>
        <source>%1 E</source>
        <translation>东偏 %1</translation>
    </message>
</context>
</TS>
